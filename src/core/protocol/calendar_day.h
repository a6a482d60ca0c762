#pragma once

#include "calendar_event.h"
#include "core/model/wire_value.h"
#include "core/support/date.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillet {

// One person's day page as the server collected it: the events of one
// calendar day in that person's own zone. Built only by the server.
struct CalendarDay {
    static constexpr double staleAfter = 5400; // seconds

    QString date;                // "%04d-%02d-%02d"
    QString tz;                  // IANA zone name
    QList<CalendarEvent> events; // in the server's order, never sorted here
    Date fetchedAt;

    // The first event still to end after `at` that is not all-day, else the
    // first all-day one still to end; nothing when every event has ended.
    std::optional<CalendarEvent> nextEvent(Date at) const;
    bool isDone(Date at) const { return !nextEvent(at).has_value(); }
    // Whether `date` is the day of `at` in the page's own zone; false when the
    // zone is unknown.
    bool isCurrent(Date at) const;
    // Fetched more than staleAfter seconds before `at`, or not current.
    bool isStale(Date at) const;

    QJsonObject toJson() const;
    static CalendarDay fromJson(const WireValue &json);

    friend bool operator==(const CalendarDay &lhs, const CalendarDay &rhs);
};

size_t qHash(const CalendarDay &day, size_t seed = 0);

} // namespace quillet
