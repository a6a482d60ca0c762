/*
 * Checks which zone names TimeZones accepts and how it writes a moment as a day in a zone. Names
 * shaped like paths, rule strings or padded text must give nothing, and so must moments that
 * cannot be dated.
 */
#include "core/support/time_zones.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillet;

TEST(TimeZones, OnlyZoneShapedNamesAreLookedUp)
{
    const std::pair<const char *, bool> cases[] = {
        {"Europe/Lisbon", true},
        {"America/Argentina/Buenos_Aires", true},
        {"Etc/GMT+5", true},
        {"UTC", true},
        {"Asia/Calcutta", true}, // an old name macOS still uses
        {"", false},
        {"Not/AZone", false},
        {"../../../usr/share/zoneinfo/Europe/Lisbon", false},
        {"/usr/share/zoneinfo/UTC", false},
        {"Europe//Lisbon", false},
        {"Europe/./Lisbon", false},
        {"EST5EDT,M3.2.0,M11.1.0", false},
        {"Europe/Lisbon ", false},
    };
    for (const auto &[name, known] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TimeZones::named(QString::fromLatin1(name)).has_value(), known);
    }
    // Kept out of the table because its names are read as Latin-1, which would turn the UTF-8
    // bytes of this letter into two others.
    EXPECT_FALSE(TimeZones::named(QStringLiteral("Europe/Lisb\u00f6n")).has_value());
    EXPECT_EQ(TimeZones::namedOrCurrent(QString()), QTimeZone::systemTimeZone());
}

TEST(TimeZones, DayTextInAZone)
{
    const QTimeZone newYork = *TimeZones::named(QStringLiteral("America/New_York"));
    // New York is five hours behind UTC in January, so its clocks still show 22:30 on the 15th.
    const Date at{1'768'534'200}; // 2026-01-16 03:30 UTC
    EXPECT_EQ(TimeZones::dayText(at, newYork), QStringLiteral("2026-01-15"));
    EXPECT_EQ(TimeZones::dayText(at, QTimeZone::utc()), QStringLiteral("2026-01-16"));
    EXPECT_EQ(TimeZones::dayText(Date{0}, QTimeZone::utc()), QStringLiteral("1970-01-01"));
    // Half a millisecond before the epoch belongs to the previous day; cutting the fraction off
    // towards zero would give 1970-01-01.
    EXPECT_EQ(TimeZones::dayText(Date{-0.0005}, QTimeZone::utc()), QStringLiteral("1969-12-31"));
    EXPECT_EQ(TimeZones::dayText(Date{std::numeric_limits<double>::quiet_NaN()}, newYork), std::nullopt);
    EXPECT_EQ(TimeZones::dayText(Date{1e300}, newYork), std::nullopt);
}
