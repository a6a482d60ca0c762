#pragma once

#include "core/model/wire_value.h"
#include "core/support/date.h"

#include <QJsonObject>
#include <QString>

namespace quillet {

// One event on a person's day page.
struct CalendarEvent {
    QString title;
    Date start;
    Date end;
    bool allDay = false;

    // start ≤ at < end.
    bool isHappening(Date at) const { return start <= at && at < end; }

    QJsonObject toJson() const;
    static CalendarEvent fromJson(const WireValue &json);

    friend bool operator==(const CalendarEvent &lhs, const CalendarEvent &rhs);
};

size_t qHash(const CalendarEvent &event, size_t seed = 0);

} // namespace quillet
