#pragma once

#include "ink_stroke.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>
#include <QSizeF>
#include <QUuid>

#include <optional>
#include <vector>

namespace quillet {

// The strokes of a doodle, drawn on an item (`on`) or straight on the glass.
// The stroke, point, side and byte limits are applied where ink is placed, not
// here.
struct DoodlePayload {
    double width = 0;  // "w"
    double height = 0; // "h"
    std::vector<InkStroke> strokes;
    std::optional<QUuid> on; // "on", only when drawn on an item

    QSizeF size() const { return QSizeF(width, height); }

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static DoodlePayload fromJson(const WireValue &json);

    friend bool operator==(const DoodlePayload &lhs, const DoodlePayload &rhs) = default;
};

size_t qHash(const DoodlePayload &doodle, size_t seed);

} // namespace quillet
