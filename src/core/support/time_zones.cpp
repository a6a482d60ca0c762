/*
 * Checks the shape of a zone name, looks the zone up and turns an instant into a calendar day in a
 * zone. Every lookup by name passes the shape check first, so a malformed name never reaches
 * QTimeZone. Nothing is cached or shared between calls.
 */
#include "time_zones.h"

#include <QDateTime>

#include <cmath>

namespace quillet::TimeZones {

namespace {

constexpr qsizetype longestName = 64;

bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'-' || u == u'+' || u == u'.';
}

} // namespace

bool isZoneName(const QString &name)
{
    if (name.isEmpty() || name.size() > longestName)
        return false;
    for (const QStringView part : QStringView(name).split(u'/')) {
        // A leading, trailing or doubled slash yields an empty part: "/UTC" splits into "" and
        // "UTC" and is refused.
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
        for (const QChar c : part) {
            if (!isNameCharacter(c))
                return false;
        }
    }
    return true;
}

std::optional<QTimeZone> named(const QString &name)
{
    if (!isZoneName(name))
        return std::nullopt;
    // The check has left only ASCII, so toLatin1 loses nothing.
    QTimeZone zone(name.toLatin1());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

QTimeZone namedOrCurrent(const QString &name)
{
    if (auto zone = named(name))
        return *zone;
    return QTimeZone::systemTimeZone();
}

std::optional<QString> dayText(Date instant, const QTimeZone &zone)
{
    // Whole milliseconds toward the past, so the last instant of a day stays in
    // that day. QDateTime's range is far inside ±2^53 ms; beyond it, no day.
    const double ms = std::floor(instant.secondsSince1970 * 1000.0);
    constexpr double limit = 9007199254740992.0; // 2^53
    // Tested before the cast to qint64, which is undefined for NaN or values out of range.
    if (!std::isfinite(ms) || ms <= -limit || ms >= limit)
        return std::nullopt;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), zone);
    if (!local.isValid())
        return std::nullopt;
    const QDate day = local.date();
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

} // namespace quillet::TimeZones
