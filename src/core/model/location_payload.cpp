/*
 * Reads, writes and hashes a location window's single field, `slot`, which travels by its
 * PartnerID name, so the wire form is an object with that one key.
 */
#include "location_payload.h"

#include "wire.h"

namespace quillet {

QJsonObject LocationPayload::toJson() const
{
    return QJsonObject{{QStringLiteral("slot"), Wire::enumeration(slot)}};
}

LocationPayload LocationPayload::fromJson(const WireValue &json)
{
    return LocationPayload{json.toObject().enumeration<PartnerID>(QLatin1StringView("slot"))};
}

size_t qHash(const LocationPayload &payload, size_t seed)
{
    return qHash(payload.slot, seed);
}

void LocationPayload::write(WireWriter &out) const
{
    out.beginObject();
    out.key("slot");
    out.enumeration(slot);
    out.endObject();
}

} // namespace quillet
