/*
 * Turns a calendar event into JSON and back, and compares and hashes it by value. Reader and
 * writer use the same four keys, so a renamed key has to change in both. Equality and hash cover
 * the same four fields, which keeps equal events from landing under different hashes as long as a
 * new field joins both.
 */
#include "calendar_event.h"

#include "core/model/value_hash.h"
#include "core/model/wire.h"
#include "core/support/unicode_text.h"

namespace quillet {

QJsonObject CalendarEvent::toJson() const
{
    return QJsonObject{
        {QStringLiteral("title"), title},
        {QStringLiteral("start"), Wire::date(start)},
        {QStringLiteral("end"), Wire::date(end)},
        {QStringLiteral("allDay"), allDay},
    };
}

CalendarEvent CalendarEvent::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    CalendarEvent event;
    event.title = object.string(QLatin1StringView("title"));
    event.start = object.date(QLatin1StringView("start"));
    event.end = object.date(QLatin1StringView("end"));
    event.allDay = object.boolean(QLatin1StringView("allDay"));
    return event;
}

bool operator==(const CalendarEvent &lhs, const CalendarEvent &rhs)
{
    return UnicodeText::equal(lhs.title, rhs.title) && lhs.start == rhs.start && lhs.end == rhs.end &&
           lhs.allDay == rhs.allDay;
}

size_t qHash(const CalendarEvent &event, size_t seed)
{
    size_t h = ValueHash::ofText(event.title, seed);
    h = ValueHash::combine(h, ValueHash::ofDate(event.start));
    h = ValueHash::combine(h, ValueHash::ofDate(event.end));
    // The leading :: is needed: inside this namespace the overloads for its own types hide Qt's
    // global qHash for a bool.
    return ValueHash::combine(h, ::qHash(event.allDay));
}

} // namespace quillet
