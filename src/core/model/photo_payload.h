#pragma once

#include "core/support/date.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillet {

// A photo print: the picture in the media store, its caption (may be empty),
// when it was taken and its width ÷ height, where known.
struct PhotoPayload {
    QUuid mediaId;
    QString caption;
    std::optional<Date> takenAt;
    std::optional<double> aspect;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static PhotoPayload fromJson(const WireValue &json);

    friend bool operator==(const PhotoPayload &lhs, const PhotoPayload &rhs);
};

size_t qHash(const PhotoPayload &photo, size_t seed);

} // namespace quillet
