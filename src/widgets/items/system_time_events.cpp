/*
 * Turns a local midnight, a clock set, a zone change and a wake from sleep into Qt signals. Each
 * handler sets the midnight timer again, because its interval was worked out from the old time or
 * zone, and emits its own signal followed by changed(). The last zone name seen links the bus
 * handler with checkZone(), which the other handlers also call. One event can therefore emit
 * changed() twice, as when the computer wakes in a new zone.
 */
#include "system_time_events.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>

#include <cmath>
#include <limits>

namespace quillet {

// The clock is kept by reference and must outlive this object. m_lastZone is initialised by
// calling m_zoneName, so the two members must stay declared in that order.
SystemTimeEvents::SystemTimeEvents(const Clock &clock, QObject *parent, ZoneName zoneName)
    : QObject(parent), m_clock(clock), m_zoneName(std::move(zoneName)), m_lastZone(m_zoneName())
{
    m_dayTimer.setSingleShot(true);
    m_dayTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_dayTimer, &QTimer::timeout, this, [this] {
        checkZone();
        emit dayChanged();
        emit changed();
        armDayTimer();
    });
    armDayTimer();
    connect(&SystemClockWatcher::shared(), &SystemClockWatcher::clockChanged, this, &SystemTimeEvents::onClockSet);

    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        // The slots are named by string, so a renamed slot still compiles but the connection fails
        // at run time.
        bus.connect(QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                    this, SLOT(onTimedatePropertiesChanged(QString, QVariantMap, QStringList)));
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(onPrepareForSleep(bool)));
    }
}

SystemTimeEvents &SystemTimeEvents::shared()
{
    // Never deleted, so no destructor runs at exit while other static objects are being torn down.
    static SystemTimeEvents *events = new SystemTimeEvents();
    return *events;
}

qint64 SystemTimeEvents::msUntilNextMidnight(Date now, const QTimeZone &zone)
{
    constexpr qint64 day = 86'400'000;
    const double ms = std::floor(now.secondsSince1970 * 1000);
    // The range check also keeps the cast to qint64 defined; an instant without a calendar day
    // simply waits 24 hours.
    if (!std::isfinite(ms) || std::abs(ms) >= 8.64e15 || !zone.isValid())
        return day;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(ms), zone);
    const QDateTime midnight(local.date().addDays(1), QTime(0, 0), zone);
    // A zone that skips midnight (a daylight-saving jump at 00:00) gives the
    // first moment of the new day instead.
    const qint64 until = midnight.isValid() ? midnight.toMSecsSinceEpoch() - qint64(ms) : day;
    // The upper bound is 25 hours, the length of a day on which the clocks go back one hour:
    // 86,400,000 + 3,600,000 = 90,000,000 ms.
    return std::clamp<qint64>(until, 1, day + 3'600'000);
}

void SystemTimeEvents::armDayTimer()
{
    // One second late, so the new day has surely begun when the faces look.
    const qint64 ms = msUntilNextMidnight(m_clock.now(), QTimeZone::systemTimeZone()) + 1000;
    m_dayTimer.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

void SystemTimeEvents::onClockSet()
{
    armDayTimer();
    checkZone();
    emit clockChanged();
    emit changed();
}

void SystemTimeEvents::checkZone()
{
    const QByteArray zone = m_zoneName();
    if (zone == m_lastZone)
        return;
    // Stored before emitting, so a slot that calls checkZone() again finds the names equal and
    // returns.
    m_lastZone = zone;
    armDayTimer();
    emit timeZoneChanged();
    emit changed();
}

void SystemTimeEvents::onTimedatePropertiesChanged(const QString &interface,
                                                   const QVariantMap &changedProperties, const QStringList &)
{
    if (interface != QLatin1String("org.freedesktop.timedate1") ||
        !changedProperties.contains(QStringLiteral("Timezone")))
        return;
    // The bus says so even when the zone's name reads the same here.
    m_lastZone = m_zoneName();
    armDayTimer();
    emit timeZoneChanged();
    emit changed();
}

void SystemTimeEvents::onPrepareForSleep(bool sleeping)
{
    if (sleeping)
        return;
    // Time spent asleep may not have counted towards the running interval, so it is measured
    // afresh from the current time.
    armDayTimer();
    checkZone();
    emit woke();
    emit changed();
}

} // namespace quillet
