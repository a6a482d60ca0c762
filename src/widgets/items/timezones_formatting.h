#pragma once

#include "core/model/temperature_unit.h"
#include "core/protocol/weather.h"
#include "core/support/date.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillet {

// The short lower-case words of the clocks card, the block card and the day
// page: a time of day with its meridiem, a zone's abbreviation, temperatures
// and the words for a weather code. Pure: the moment, zone and locale are
// always passed in.
namespace TimezonesFormatting {

struct Clock {
    QString time;     // "9:05", "21:05"
    QString meridiem; // "am", "pm", or empty in the 24-hour convention

    friend bool operator==(const Clock &, const Clock &) = default;
};

struct Temperatures {
    QString primary;
    QString secondary;

    friend bool operator==(const Temperatures &, const Temperatures &) = default;
};

// Whether the locale writes times of day with a meridiem: its short time
// pattern holds a meridiem field outside quoted literals. A locale without a
// pattern counts as 12-hour.
bool usesMeridiem(const QLocale &locale);
// Whether a time pattern in Qt's notation holds a meridiem field ("a", "A",
// "ap", "AP") outside quoted literals.
bool patternHasMeridiem(const QString &pattern);

// The hour and minute of the instant in `zone`, always in ASCII digits with
// "am"/"pm"; the locale only picks the convention.
Clock clock(Date at, const QTimeZone &zone, const QLocale &locale);

// The zone's abbreviation at the instant ("CET", "CEST", sometimes "+04"),
// or nothing for a name that is no zone.
std::optional<QString> zoneLabel(const QString &zoneId, Date at);

// Whole degrees, halves away from zero, with "°" and no unit letter: "21°".
// A value that is not finite (or too large to count) reads "--°".
QString temperature(double celsius, TemperatureUnit unit);
QString letter(TemperatureUnit unit);
// "21°C".
QString temperatureNamed(double celsius, TemperatureUnit unit);
Temperatures bothTemperatures(double celsius, TemperatureUnit leading);

// The weather in words for a WMO code; only code 0 tells day from night, and
// every code not listed reads "weather".
QString conditionText(qint64 code, bool isDay);
QString conditionText(const Weather &weather);

} // namespace TimezonesFormatting
} // namespace quillet
