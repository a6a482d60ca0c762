/*
 * Converts the clocks card to and from a JSON object with the single key "units", whose value is
 * the raw string of the enum, such as "c" for celsius.
 */
#include "timezones_payload.h"

#include "wire.h"

namespace quillet {

QJsonObject TimezonesPayload::toJson() const
{
    return QJsonObject{{QStringLiteral("units"), Wire::enumeration(units)}};
}

TimezonesPayload TimezonesPayload::fromJson(const WireValue &json)
{
    return TimezonesPayload{json.toObject().enumeration<TemperatureUnit>(QLatin1StringView("units"))};
}

size_t qHash(const TimezonesPayload &payload, size_t seed)
{
    // Resolves to the WireEnum overload, so the hash depends on the raw string and not on the case
    // number.
    return qHash(payload.units, seed);
}

void TimezonesPayload::write(WireWriter &out) const
{
    out.beginObject();
    out.key("units");
    out.enumeration(units);
    out.endObject();
}

} // namespace quillet
