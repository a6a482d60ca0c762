/*
 * Answers questions about one day's stored events: which comes next, whether the day is still
 * today, and whether it needs fetching again. It also converts the day to and from JSON and keeps
 * equality and hashing in step.
 */
#include "calendar_day.h"

#include "core/model/value_hash.h"
#include "core/model/wire.h"
#include "core/support/time_zones.h"
#include "core/support/unicode_text.h"

#include <QJsonArray>

namespace quillet {

// Takes events in list order without sorting them. A timed event wins over an all-day one listed
// before it; the first unfinished all-day event is returned only when no timed one is left.
std::optional<CalendarEvent> CalendarDay::nextEvent(Date at) const
{
    const CalendarEvent *firstAllDay = nullptr;
    for (const CalendarEvent &event : events) {
        // An event ending exactly at `at` is already over.
        if (!(event.end > at))
            continue;
        if (!event.allDay)
            return event;
        if (!firstAllDay)
            firstAllDay = &event;
    }
    if (firstAllDay)
        return *firstAllDay;
    return std::nullopt;
}

bool CalendarDay::isCurrent(Date at) const
{
    // The day is judged in its own zone, not the computer's; an unknown zone makes it not current,
    // and therefore stale.
    const auto zone = TimeZones::named(tz);
    if (!zone)
        return false;
    const auto today = TimeZones::dayText(at, *zone);
    return today && *today == date;
}

bool CalendarDay::isStale(Date at) const
{
    // An age of exactly staleAfter is still fresh, but a day that is no longer today is stale at
    // any age.
    if (at.secondsSince(fetchedAt) > staleAfter)
        return true;
    return !isCurrent(at);
}

QJsonObject CalendarDay::toJson() const
{
    QJsonArray eventArray;
    for (const CalendarEvent &event : events)
        eventArray.append(event.toJson());
    return QJsonObject{
        {QStringLiteral("date"), date},
        {QStringLiteral("tz"), tz},
        {QStringLiteral("events"), eventArray},
        {QStringLiteral("fetchedAt"), Wire::date(fetchedAt)},
    };
}

CalendarDay CalendarDay::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    CalendarDay day;
    day.date = object.string(QLatin1StringView("date"));
    day.tz = object.string(QLatin1StringView("tz"));
    for (const WireValue &event : object.array(QLatin1StringView("events")))
        day.events.append(CalendarEvent::fromJson(event));
    day.fetchedAt = object.date(QLatin1StringView("fetchedAt"));
    return day;
}

// Texts are compared by UnicodeText and hashed by ValueHash; equal days must keep equal hashes, so
// change this together with qHash().
bool operator==(const CalendarDay &lhs, const CalendarDay &rhs)
{
    return UnicodeText::equal(lhs.date, rhs.date) && UnicodeText::equal(lhs.tz, rhs.tz) &&
           lhs.events == rhs.events && lhs.fetchedAt == rhs.fetchedAt;
}

size_t qHash(const CalendarDay &day, size_t seed)
{
    size_t h = ValueHash::ofText(day.date, seed);
    h = ValueHash::combine(h, ValueHash::ofText(day.tz));
    for (const CalendarEvent &event : day.events)
        h = ValueHash::combine(h, qHash(event));
    h = ValueHash::combine(h, ::qHash(day.events.size()));
    return ValueHash::combine(h, ValueHash::ofDate(day.fetchedAt));
}

} // namespace quillet
