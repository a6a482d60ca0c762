/*
 * Reads, writes and hashes a now-playing record, which on the wire is an object holding only the
 * `slot` key with a PartnerID name, and no track details.
 */
#include "now_playing_slot_payload.h"

#include "wire.h"

namespace quillet {

QJsonObject NowPlayingSlotPayload::toJson() const
{
    return QJsonObject{{QStringLiteral("slot"), Wire::enumeration(slot)}};
}

NowPlayingSlotPayload NowPlayingSlotPayload::fromJson(const WireValue &json)
{
    return NowPlayingSlotPayload{json.toObject().enumeration<PartnerID>(QLatin1StringView("slot"))};
}

size_t qHash(const NowPlayingSlotPayload &payload, size_t seed)
{
    return qHash(payload.slot, seed);
}

void NowPlayingSlotPayload::write(WireWriter &out) const
{
    out.beginObject();
    out.key("slot");
    out.enumeration(slot);
    out.endObject();
}

} // namespace quillet
