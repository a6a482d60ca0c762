#pragma once

#include "partner_id.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>

namespace quillet {

// A now-playing record: whose music it shows.
struct NowPlayingSlotPayload {
    PartnerID slot = PartnerID::a;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static NowPlayingSlotPayload fromJson(const WireValue &json);

    friend bool operator==(const NowPlayingSlotPayload &, const NowPlayingSlotPayload &) = default;
};

size_t qHash(const NowPlayingSlotPayload &payload, size_t seed);

} // namespace quillet
