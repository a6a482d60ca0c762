#pragma once

#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>
#include <QPointF>
#include <QString>

#include <vector>

namespace quillet {

// One marker line of a doodle. On the wire every point is whole quarter
// points, written as its step from the point before (the first from 0, 0), so
// long strokes stay small.
struct InkStroke {
    QString ink;                 // "c": the marker token, unchecked
    double width = 0;            // "s": line width in points
    std::vector<QPointF> points; // "p": in the doodle's own coordinates

    // The stroke with every coordinate snapped to the quarter-point grid as
    // writing snaps it, so it reads back equal to itself.
    InkStroke quantized() const;

    // Throws WireEncodingError for a stroke without points, and for a
    // coordinate that is not finite or whose quarter-point value or step
    // leaves the signed 64-bit range.
    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    // "p" must hold whole pairs of integers ("points come in pairs"); running
    // sums that leave the signed 64-bit range fail the read.
    static InkStroke fromJson(const WireValue &json);

    // Coordinates compare exactly (0.0 equals -0.0), the ink canonically.
    friend bool operator==(const InkStroke &lhs, const InkStroke &rhs);
};

size_t qHash(const InkStroke &stroke, size_t seed);

} // namespace quillet
