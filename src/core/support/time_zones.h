#pragma once

#include "date.h"

#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillet {

// Time zones by IANA name. Zone names arrive from the other person's computer and
// the server, and the platform's zone database reads a file named after the
// zone, so a name is only looked up when it has the shape of a zone name.
namespace TimeZones {

// True for text shaped like an IANA zone name: "/"-separated parts of ASCII
// letters, digits, "_", "-", "+" and ".", no empty part and no "." or ".."
// part, at most 64 characters.
bool isZoneName(const QString &name);

// The zone of that name, or nothing when the name is not shaped like one or
// the zone database does not know it. Empty text names no zone.
std::optional<QTimeZone> named(const QString &name);

// The zone of that name, or the computer's current zone when there is none.
QTimeZone namedOrCurrent(const QString &name);

// The Gregorian calendar day of `instant` in `zone` as "%04d-%02d-%02d", or
// nothing when the instant is not finite or outside the calendar's range.
std::optional<QString> dayText(Date instant, const QTimeZone &zone);

} // namespace TimeZones
} // namespace quillet
