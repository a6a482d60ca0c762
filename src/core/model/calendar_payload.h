#pragma once

#include "wire_writer.h"

#include <QJsonObject>

#include <cstddef>

namespace quillet {

// The day page holds nothing of its own: what it shows comes from the
// calendar day, not the item. Its payload is never read, so whatever stands
// there never fails the item.
struct CalendarPayload {
    QJsonObject toJson() const { return QJsonObject(); }
    void write(WireWriter &out) const
    {
        out.beginObject();
        out.endObject();
    }

    friend bool operator==(const CalendarPayload &, const CalendarPayload &) = default;
};

inline size_t qHash(const CalendarPayload &, size_t seed)
{
    return seed;
}

} // namespace quillet
