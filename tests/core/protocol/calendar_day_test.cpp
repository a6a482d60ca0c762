/*
 * Checks how a day's calendar page chooses its next event, when it counts as done, current or
 * stale, and how it travels through JSON. The cases build their instants from ISO text in UTC, so
 * results don't depend on the zone of the machine that runs them. What date it is gets judged in
 * the page's own tz, which is why the tables pair UTC instants with New York and Tokyo pages.
 * Intervals are half-open throughout: an event or a date has ended at its end instant.
 */
#include "core/model/wire.h"
#include "core/protocol/calendar_day.h"
#include "core/protocol/calendar_status.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Dividing by 1000.0 keeps the milliseconds, which cases such as 04:59:59.999Z rely on. The text
// needs its closing Z, since Qt reads ISO text without an offset as local time.
Date utc(const char *isoText)
{
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODateWithMs);
    return Date{static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0};
}

CalendarEvent event(const char *title, const char *start, const char *end, bool allDay = false)
{
    return CalendarEvent{QString::fromLatin1(title), utc(start), utc(end), allDay};
}

// New York is five hours behind UTC in January, so this page's date runs from 05:00Z on the 15th
// to 05:00Z on the 16th. The fetch at 03:00Z on the 16th is 22:00 on the 15th there. No events are
// set; tests add their own.
CalendarDay newYorkDay()
{
    CalendarDay day;
    day.date = QStringLiteral("2026-01-15");
    day.tz = QStringLiteral("America/New_York");
    day.fetchedAt = utc("2026-01-16T03:00:00Z");
    return day;
}

} // namespace

// An event stays eligible until its end, running or not: at 17:30Z "late" has begun and is still
// the answer. The all-day event is stored first but is returned only once both timed ones have
// ended.
TEST(CalendarDay, NextEventPrefersTimedEventsInStoredOrder)
{
    CalendarDay day = newYorkDay();
    day.events = {
        event("holiday", "2026-01-15T00:00:00Z", "2026-01-16T00:00:00Z", true),
        event("late", "2026-01-15T17:00:00Z", "2026-01-15T18:00:00Z"),
        event("tea", "2026-01-15T15:00:00Z", "2026-01-15T16:00:00Z"),
    };
    struct Case {
        const char *at;
        std::optional<QString> next;
    };
    const Case cases[] = {
        // Stored order decides among timed events, not the start time.
        {"2026-01-15T14:00:00Z", QStringLiteral("late")},
        {"2026-01-15T17:30:00Z", QStringLiteral("late")},
        {"2026-01-15T18:00:00Z", QStringLiteral("holiday")}, // "late" ends exactly now, "tea" is over
        {"2026-01-16T00:00:00Z", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        const auto next = day.nextEvent(utc(c.at));
        // Reducing the event to its title lets one comparison cover both a found event and none.
        EXPECT_EQ(next ? std::optional(next->title) : std::nullopt, c.next);
        // A day is done exactly when nextEvent finds nothing, so both answers must change at the
        // same instant.
        EXPECT_EQ(day.isDone(utc(c.at)), !c.next.has_value());
    }
    // With only the timed tea event and the all-day one, tea wins until 16:00.
    day.events.removeAt(1);
    // The holiday is stored ahead of tea and still loses, because being timed outweighs stored
    // order.
    EXPECT_EQ(day.nextEvent(utc("2026-01-15T14:00:00Z"))->title, QStringLiteral("tea"));
    EXPECT_EQ(day.nextEvent(utc("2026-01-15T16:00:00Z"))->title, QStringLiteral("holiday"));
}

TEST(CalendarDay, AnEmptyDayIsDone)
{
    const CalendarDay day = newYorkDay();
    EXPECT_EQ(day.nextEvent(utc("2026-01-15T12:00:00Z")), std::nullopt);
    EXPECT_TRUE(day.isDone(utc("2026-01-15T12:00:00Z")));
}

TEST(CalendarEvent, HappeningFromStartUntilEnd)
{
    const CalendarEvent tea = event("tea", "2026-01-15T15:00:00Z", "2026-01-15T16:00:00Z");
    EXPECT_TRUE(tea.isHappening(tea.start));
    EXPECT_FALSE(tea.isHappening(tea.end));
    // Dates near 1.77e9 seconds are spaced about 2.4e-7 s apart as doubles, so a step of one
    // millisecond is not lost to rounding.
    EXPECT_FALSE(tea.isHappening(tea.start.addingSeconds(-0.001)));
}

// 04:59:59.999Z is the last millisecond of the 15th in New York, and 05:00Z is already the 16th.
// Tokyo is nine hours ahead, so its 16th begins at 15:00Z on the 15th. The last three rows use
// noon UTC on the 15th, where falling back to UTC would give true; a tz that names no zone must
// give false instead.
TEST(CalendarDay, CurrentInThePagesOwnZone)
{
    struct Case {
        const char *date;
        const char *tz;
        const char *at;
        bool current;
    };
    const Case cases[] = {
        {"2026-01-15", "America/New_York", "2026-01-16T03:30:00Z", true},
        {"2026-01-15", "America/New_York", "2026-01-16T04:59:59.999Z", true},
        {"2026-01-15", "America/New_York", "2026-01-16T05:00:00Z", false},
        {"2026-01-16", "America/New_York", "2026-01-16T05:00:00Z", true},
        {"2026-01-16", "Asia/Tokyo", "2026-01-15T15:00:00Z", true},
        {"2026-01-16", "Asia/Tokyo", "2026-01-15T14:59:59Z", false},
        {"2026-1-15", "America/New_York", "2026-01-16T03:30:00Z", false}, // no leading zeros
        {"2026-01-15", "", "2026-01-15T12:00:00Z", false},
        {"2026-01-15", "Mars/Olympus", "2026-01-15T12:00:00Z", false},
        {"2026-01-15", "../../../usr/share/zoneinfo/UTC", "2026-01-15T12:00:00Z", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + c.at);
        CalendarDay day;
        day.date = QString::fromLatin1(c.date);
        day.tz = QString::fromLatin1(c.tz);
        day.fetchedAt = utc(c.at);
        EXPECT_EQ(day.isCurrent(utc(c.at)), c.current);
        // Just fetched, so stale exactly when not current.
        EXPECT_EQ(day.isStale(utc(c.at)), !c.current);
    }
}

// The limit is 5400 s and inclusive: a page of exactly that age is still fresh, one second more
// makes it stale. The instant is 22:30 on the 15th in New York, so the date matches and age alone
// decides.
TEST(CalendarDay, StaleAfterNinetyMinutes)
{
    CalendarDay day = newYorkDay();
    const Date at = utc("2026-01-16T03:30:00Z");
    day.fetchedAt = at.addingSeconds(-5400);
    EXPECT_FALSE(day.isStale(at));
    day.fetchedAt = at.addingSeconds(-5401);
    EXPECT_TRUE(day.isStale(at));
}

TEST(CalendarDay, JsonRoundTrip)
{
    CalendarDay day = newYorkDay();
    // The holiday starts ten hours before tea but is stored second, so any sorting by start would
    // show up as a changed order.
    day.events = {event("tea", "2026-01-15T15:00:00Z", "2026-01-15T16:00:00Z"),
                  event("holiday", "2026-01-15T05:00:00Z", "2026-01-16T05:00:00Z", true)};
    const CalendarDay back = Wire::decode<CalendarDay>(Wire::encode(day));
    EXPECT_EQ(back, day);
    EXPECT_EQ(qHash(back, 1), qHash(day, 1));
    EXPECT_EQ(back.events.first().title, QStringLiteral("tea")); // order kept

    day.events.clear();
    // An empty day has to be written with an empty events list, because a missing or null list is
    // refused on reading.
    EXPECT_EQ(Wire::decode<CalendarDay>(Wire::encode(day)), day);
}

// Each row breaks one thing in an otherwise readable page: a field is missing, null or of the
// wrong type. allDay is required in JSON, although the event helper above defaults it to false.
TEST(CalendarDay, MalformedPagesFailToRead)
{
    const char *cases[] = {
        R"({"tz":"UTC","events":[],"fetchedAt":0})",
        R"({"date":"2026-01-15","tz":"UTC","events":null,"fetchedAt":0})",
        R"({"date":"2026-01-15","tz":"UTC","fetchedAt":0})",
        R"({"date":"2026-01-15","tz":"UTC","events":{},"fetchedAt":0})",
        R"({"date":"2026-01-15","tz":"UTC","events":[],"fetchedAt":"noon"})",
        R"({"date":"2026-01-15","tz":"UTC","events":[{"title":"t","start":0,"end":1}],"fetchedAt":0})",
        R"({"date":"2026-01-15","tz":"UTC","events":[{"title":"t","start":0,"end":1,"allDay":"no"}],"fetchedAt":0})",
        R"({"date":20260115,"tz":"UTC","events":[],"fetchedAt":0})",
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(Wire::decode<CalendarDay>(json), WireDecodingError);
    }
}

// The list pins both the spelling and the order of the cases, so adding, renaming or moving one
// fails here.
TEST(CalendarStatus, RawValues)
{
    QStringList raw;
    for (CalendarStatus status : allCases<CalendarStatus>())
        raw << toString(status);
    EXPECT_EQ(raw, QStringList({"notConnected", "pending", "connected", "failed"}));
    // Reading is case-sensitive and yields no value for an unknown name instead of throwing.
    EXPECT_EQ(fromString<CalendarStatus>(u"Connected"), std::nullopt);
}
