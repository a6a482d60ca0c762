/*
 * Turns instants, zones, temperatures and weather codes into the short texts a card draws, keeping
 * no state between calls. The functions build on one another: clock() asks usesMeridiem(), which
 * scans the locale's pattern, and bothTemperatures() goes through temperatureNamed() to
 * temperature(). Input that cannot be shown never throws here; it yields midnight, no label,
 * dashes or a general word, depending on the function.
 */
#include "timezones_formatting.h"

#include "core/support/time_zones.h"

#include <QDateTime>

#include <cmath>

namespace quillet::TimezonesFormatting {

// Each quote flips the state, so in "H 'h a' mm" the letter a is skipped and the answer is false,
// while "h:mm ap" stops at its first a. A doubled quote flips twice and leaves the state as it
// was.
bool patternHasMeridiem(const QString &pattern)
{
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && (c == u'a' || c == u'A'))
            return true;
    }
    return false;
}

bool usesMeridiem(const QLocale &locale)
{
    const QString pattern = locale.timeFormat(QLocale::ShortFormat);
    return patternHasMeridiem(pattern.isEmpty() ? QStringLiteral("h:mm a") : pattern);
}

Clock clock(Date at, const QTimeZone &zone, const QLocale &locale)
{
    int hour = 0;
    int minute = 0;
    // Rounding down rather than towards zero keeps instants before 1970 in the right minute:
    // -0.0005 s becomes -1 ms, which is 23:59 in UTC, not 0:00.
    const double ms = std::floor(at.secondsSince1970 * 1000);
    // Beyond this the calendar has no day to give; the components count as 0.
    if (std::isfinite(ms) && std::abs(ms) < 8.64e15 && zone.isValid()) {
        const QTime time = QDateTime::fromMSecsSinceEpoch(qint64(ms), zone).time();
        if (time.isValid()) {
            hour = time.hour();
            minute = time.minute();
        }
    }
    const QString minutes = QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'));
    if (usesMeridiem(locale)) {
        // Hours 0 and 12 both leave remainder 0 and read 12, while 13 reads 1. The meridiem is
        // taken from the unreduced hour, so 0 gives "12:00 am" and 12 gives "12:00 pm".
        const int shown = hour % 12 == 0 ? 12 : hour % 12;
        return {QString::number(shown) + u':' + minutes,
                hour < 12 ? QStringLiteral("am") : QStringLiteral("pm")};
    }
    return {QString::number(hour) + u':' + minutes, QString()};
}

// Unlike clock(), which falls back to zero hours, this returns nothing when the instant is out of
// range, so the caller can leave the label out. The instant matters because the abbreviation can
// change with daylight saving.
std::optional<QString> zoneLabel(const QString &zoneId, Date at)
{
    const auto zone = TimeZones::named(zoneId);
    if (!zone)
        return std::nullopt;
    const double ms = std::floor(at.secondsSince1970 * 1000);
    if (!std::isfinite(ms) || std::abs(ms) >= 8.64e15)
        return std::nullopt;
    const QString abbreviation = zone->abbreviation(QDateTime::fromMSecsSinceEpoch(qint64(ms), *zone));
    if (abbreviation.isEmpty())
        return std::nullopt;
    return abbreviation;
}

QString temperature(double celsius, TemperatureUnit unit)
{
    // Converted before rounding, so only one rounding happens: 21.4 °C is 70.52 °F and reads 71°,
    // where rounding first would give 69.8 and read 70°.
    const double value = unit == TemperatureUnit::fahrenheit ? celsius * 9 / 5 + 32 : celsius;
    // llround is only defined where the rounded value fits.
    if (!std::isfinite(value) || std::abs(value) >= 9.2e18)
        return QStringLiteral("--\u00b0");
    // The rounded value is an integer, so -0.4 reads "0°" and not "-0°".
    return QString::number(std::llround(value)) + QStringLiteral("\u00b0");
}

QString letter(TemperatureUnit unit)
{
    return unit == TemperatureUnit::fahrenheit ? QStringLiteral("F") : QStringLiteral("C");
}

QString temperatureNamed(double celsius, TemperatureUnit unit)
{
    return temperature(celsius, unit) + letter(unit);
}

Temperatures bothTemperatures(double celsius, TemperatureUnit leading)
{
    // Both texts start from the same Celsius value, so neither carries the other's rounding: 21
    // led by Celsius gives "21°C" and "70°F".
    const TemperatureUnit other =
        leading == TemperatureUnit::celsius ? TemperatureUnit::fahrenheit : TemperatureUnit::celsius;
    return {temperatureNamed(celsius, leading), temperatureNamed(celsius, other)};
}

QString conditionText(qint64 code, bool isDay)
{
    switch (code) {
    case 0:
        return isDay ? QStringLiteral("clear") : QStringLiteral("clear night");
    case 1:
        return QStringLiteral("mostly clear");
    case 2:
        return QStringLiteral("some cloud");
    case 3:
        return QStringLiteral("overcast");
    case 45:
    case 48:
        return QStringLiteral("foggy");
    case 51:
    case 53:
    case 55:
        return QStringLiteral("drizzling");
    case 56:
    case 57:
        return QStringLiteral("freezing drizzle");
    case 61:
        return QStringLiteral("a little rain");
    case 63:
        return QStringLiteral("raining");
    case 65:
        return QStringLiteral("pouring");
    case 66:
    case 67:
        return QStringLiteral("freezing rain");
    case 71:
    case 73:
        return QStringLiteral("snowing");
    case 75:
        return QStringLiteral("heavy snow");
    case 77:
        return QStringLiteral("snow grains");
    case 80:
    case 81:
        return QStringLiteral("showers");
    case 82:
        return QStringLiteral("heavy showers");
    case 85:
    case 86:
        return QStringLiteral("snow showers");
    case 95:
        return QStringLiteral("thunderstorm");
    case 96:
    case 99:
        return QStringLiteral("storm and hail");
    default:
        return QStringLiteral("weather");
    }
}

QString conditionText(const Weather &weather)
{
    return conditionText(weather.code, weather.isDay);
}

} // namespace quillet::TimezonesFormatting
