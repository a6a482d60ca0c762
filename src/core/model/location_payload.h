#pragma once

#include "partner_id.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>

namespace quillet {

// A location window: whose place it shows.
struct LocationPayload {
    PartnerID slot = PartnerID::a;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static LocationPayload fromJson(const WireValue &json);

    friend bool operator==(const LocationPayload &, const LocationPayload &) = default;
};

size_t qHash(const LocationPayload &payload, size_t seed);

} // namespace quillet
