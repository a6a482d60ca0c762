/*
 * Turns weather readings into JSON and back, judges their age, converts temperatures and hashes
 * them. Required fields are handled by name, while the optional ones go through one table of keys
 * and member pointers that writing and reading share, so both directions agree on the keys.
 * Hashing walks its own member list instead of the table.
 */
#include "weather.h"

#include "core/model/value_hash.h"
#include "core/model/wire.h"

namespace quillet {

namespace {

// The optional fields in the order of the record, with their keys.
struct OptionalField {
    QLatin1StringView key;
    std::optional<double> Weather::*member;
};

// A new optional field needs a row here to travel in JSON, and a separate entry in qHash to affect
// the hash.
constexpr OptionalField optionalFields[] = {
    {QLatin1StringView("feelsC"), &Weather::feelsC},
    {QLatin1StringView("hiC"), &Weather::hiC},
    {QLatin1StringView("loC"), &Weather::loC},
    {QLatin1StringView("cloudLow"), &Weather::cloudLow},
    {QLatin1StringView("cloudMid"), &Weather::cloudMid},
    {QLatin1StringView("cloudHigh"), &Weather::cloudHigh},
    {QLatin1StringView("visibilityM"), &Weather::visibilityM},
    {QLatin1StringView("windDeg"), &Weather::windDeg},
    {QLatin1StringView("windKmh"), &Weather::windKmh},
};

} // namespace

bool Weather::isStale(Date at) const
{
    // With the limit at 10800 seconds, a reading exactly three hours old is still fresh; one
    // sampled after `at` gives a negative age and is fresh too.
    return at.secondsSince(sampledAt) > staleAfter;
}

double Weather::convert(double celsius, TemperatureUnit unit)
{
    if (unit == TemperatureUnit::celsius)
        return celsius;
    // The double operand comes first, so 9 / 5 is never evaluated as integers: 20 becomes 180,
    // then 36, then 68.
    return celsius * 9 / 5 + 32;
}

QJsonObject Weather::toJson() const
{
    QJsonObject json{
        {QStringLiteral("tempC"), Wire::number(tempC)},
        {QStringLiteral("code"), Wire::integer(code)},
        {QStringLiteral("isDay"), isDay},
        {QStringLiteral("sampledAt"), Wire::date(sampledAt)},
    };
    for (const OptionalField &field : optionalFields) {
        // Tests presence, not value, so a stored 0 is still written.
        if (const auto &value = this->*field.member)
            json.insert(field.key, Wire::number(*value));
    }
    return json;
}

Weather Weather::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    Weather weather;
    weather.tempC = object.number(QLatin1StringView("tempC"));
    weather.code = object.integer(QLatin1StringView("code"));
    weather.isDay = object.boolean(QLatin1StringView("isDay"));
    weather.sampledAt = object.date(QLatin1StringView("sampledAt"));
    for (const OptionalField &field : optionalFields)
        weather.*field.member = object.optionalNumber(field.key);
    return weather;
}

size_t qHash(const Weather &weather, size_t seed)
{
    const auto ofNumber = [](double value) { return ValueHash::ofDouble(value); };
    size_t h = ValueHash::ofDouble(weather.tempC, seed);
    // feelsC is mixed in here and therefore left out of the list below. Every field compared by
    // the defaulted == takes part somewhere in this function.
    h = ValueHash::combine(h, ValueHash::ofOptional(weather.feelsC, ofNumber));
    h = ValueHash::combine(h, ::qHash(weather.code));
    h = ValueHash::combine(h, ::qHash(weather.isDay));
    for (const auto &member :
         {&Weather::hiC, &Weather::loC, &Weather::cloudLow, &Weather::cloudMid, &Weather::cloudHigh,
          &Weather::visibilityM, &Weather::windDeg, &Weather::windKmh})
        h = ValueHash::combine(h, ValueHash::ofOptional(weather.*member, ofNumber));
    return ValueHash::combine(h, ValueHash::ofDate(weather.sampledAt));
}

} // namespace quillet
