/*
 * Rounds, compares, measures and codes a person's shared position. coarsened() returns a reduced
 * copy, and toJson() writes whatever it is given, so coarsening has to come before writing if
 * exact coordinates are to stay on the computer. isSameSpot() compares the fields that describe a
 * stay, and operator== adds the remaining ones to it. A new field therefore belongs in one of
 * those two, in qHash and in both JSON methods.
 */
#include "here.h"

#include "core/model/value_hash.h"
#include "core/model/wire.h"
#include "core/support/time_zones.h"
#include "core/support/unicode_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillet {

namespace {

// Two absent texts are equal and one absent text differs from any present one; past the test both
// can be dereferenced.
bool equalOptionalText(const std::optional<QString> &lhs, const std::optional<QString> &rhs)
{
    if (!lhs || !rhs)
        return lhs.has_value() == rhs.has_value();
    return UnicodeText::equal(*lhs, *rhs);
}

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

// City, zone, times and weather are copied unchanged. With neighbourhood precision a latitude of
// 59.3293 becomes 59.33, with block 59.329.
Here Here::coarsened() const
{
    Here copy = *this;
    copy.lat = roundCoordinate(precision, lat);
    copy.lon = roundCoordinate(precision, lon);
    copy.label = clampLabel(label);
    return copy;
}

bool Here::isSameSpot(const Here &other) const
{
    // Exact comparison of doubles works for coarsened records, because nearby positions round to
    // the same value: 59.3293 and 59.3312 both give 59.33. Raw samples would differ at the
    // slightest movement.
    return lat == other.lat && lon == other.lon && UnicodeText::equal(label, other.label) &&
           UnicodeText::equal(tz, other.tz) && precision == other.precision && since == other.since;
}

// One hundredth of a degree of latitude gives about 1,112 metres, which isTogether() accepts; two
// give about 2,224, which it does not.
double Here::distance(const Here &other) const
{
    const double phi1 = radians(lat);
    const double phi2 = radians(other.lat);
    const double dPhi = phi2 - phi1;
    // The difference needs no wrapping at the date line: from 179.9 to -179.9 it is -359.8, and
    // the squared sine of half of that equals the one for 0.2 degrees.
    const double dLambda = radians(other.lon - lon);
    const double sinPhi = std::sin(dPhi / 2);
    const double sinLambda = std::sin(dLambda / 2);
    double a = sinPhi * sinPhi + std::cos(phi1) * std::cos(phi2) * sinLambda * sinLambda;
    // Rounding can carry a just past 1 for antipodal points, and √(1 − a) would
    // then be NaN; the half-angle is 90° there.
    a = std::clamp(a, 0.0, 1.0);
    // atan2 yields half the central angle, so the factor is the diameter, twice a radius of
    // 6,371,000 metres.
    return 12'742'000.0 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

double Here::dwell(Date at) const
{
    // An `at` before the arrival, as clocks that disagree can give, counts as 0.
    return std::max(0.0, at.secondsSince(since));
}

QTimeZone Here::timeZone() const
{
    return TimeZones::namedOrCurrent(tz);
}

QString Here::clampLabel(const QString &label)
{
    // Trimming comes first so that a blank label counts as empty and outer white space uses up
    // none of the 40 characters.
    const QString trimmed = UnicodeText::trimmed(label);
    if (trimmed.isEmpty())
        return QStringLiteral("somewhere");
    return UnicodeText::leadingCharacters(trimmed, maxLabelLength);
}

QJsonObject Here::toJson() const
{
    QJsonObject json{
        {QStringLiteral("lat"), Wire::number(lat)},
        {QStringLiteral("lon"), Wire::number(lon)},
        {QStringLiteral("label"), label},
        {QStringLiteral("tz"), tz},
        {QStringLiteral("precision"), Wire::enumeration(precision)},
        {QStringLiteral("since"), Wire::date(since)},
        {QStringLiteral("sampledAt"), Wire::date(sampledAt)},
    };
    // An absent city or weather leaves its key out, where ClientMessage writes null for an absent
    // object.
    if (city)
        json.insert(QStringLiteral("city"), *city);
    if (weather)
        json.insert(QStringLiteral("weather"), weather->toJson());
    return json;
}

Here Here::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    Here here;
    here.lat = object.number(QLatin1StringView("lat"));
    here.lon = object.number(QLatin1StringView("lon"));
    here.label = object.string(QLatin1StringView("label"));
    here.city = object.optionalString(QLatin1StringView("city"));
    here.tz = object.string(QLatin1StringView("tz"));
    here.precision = object.enumeration<HerePrecision>(QLatin1StringView("precision"));
    here.since = object.date(QLatin1StringView("since"));
    here.sampledAt = object.date(QLatin1StringView("sampledAt"));
    const WireValue weather = object.value(QLatin1StringView("weather"));
    if (!weather.isAbsent())
        here.weather = Weather::fromJson(weather);
    return here;
}

bool operator==(const Here &lhs, const Here &rhs)
{
    return lhs.isSameSpot(rhs) && equalOptionalText(lhs.city, rhs.city) && lhs.sampledAt == rhs.sampledAt &&
           lhs.weather == rhs.weather;
}

size_t qHash(const Here &here, size_t seed)
{
    const auto ofText = [](const QString &text) { return ValueHash::ofText(text); };
    // qHash is overloaded and cannot be passed by name, so the lambda selects the overload.
    const auto ofWeather = [](const Weather &weather) { return qHash(weather); };
    size_t h = ValueHash::ofDouble(here.lat, seed);
    h = ValueHash::combine(h, ValueHash::ofDouble(here.lon));
    h = ValueHash::combine(h, ValueHash::ofText(here.label));
    h = ValueHash::combine(h, ValueHash::ofOptional(here.city, ofText));
    h = ValueHash::combine(h, ValueHash::ofText(here.tz));
    h = ValueHash::combine(h, qHash(here.precision, 0));
    h = ValueHash::combine(h, ValueHash::ofDate(here.since));
    h = ValueHash::combine(h, ValueHash::ofDate(here.sampledAt));
    return ValueHash::combine(h, ValueHash::ofOptional(here.weather, ofWeather));
}

} // namespace quillet
