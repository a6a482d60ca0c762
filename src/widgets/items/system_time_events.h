#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "core/support/clock.h"
#include "core/support/date.h"
#include "core/support/system_clock_watcher.h"

#include <QByteArray>
#include <QObject>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <memory>

namespace quillet {

// Tells the faces that show the time of day (the countdown, the day page and
// the clocks card) to redraw at once when the local date turns over, the
// system clock is set, the time zone changes or the computer wakes. Linux
// has no one notification for these, so each has its own watch:
// - the day: a timer to the next local midnight, set again after each;
// - the clock: SystemClockWatcher, the kernel's word that the clock was set;
// - the zone: timedate1's Timezone property on the system bus, and the zone
//   name compared at every day timer and wake, for systems without it;
// - waking: logind's PrepareForSleep(false).
// Without a system bus (as in CI) the bus watches are simply absent.
class SystemTimeEvents : public QObject {
    Q_OBJECT
public:
    using ZoneName = std::function<QByteArray()>;

    explicit SystemTimeEvents(
        const Clock &clock = SystemClock::shared(), QObject *parent = nullptr,
        ZoneName zoneName = [] { return QTimeZone::systemTimeZoneId(); });

    // The one shared watch of the process, on the system clock.
    static SystemTimeEvents &shared();

    // Milliseconds from `now` to the next midnight in `zone` (at least 1).
    static qint64 msUntilNextMidnight(Date now, const QTimeZone &zone);

    bool watchesClockSets() const { return SystemClockWatcher::shared().isWatching(); }

    // Compares the zone name with the last one seen; emits on a change.
    void checkZone();

signals:
    void dayChanged();
    void clockChanged();
    void timeZoneChanged();
    void woke();
    // Any of the four: the faces redraw for the current time.
    void changed();

private slots:
    void onTimedatePropertiesChanged(const QString &interface, const QVariantMap &changed,
                                     const QStringList &);
    void onPrepareForSleep(bool sleeping);

private:
    void armDayTimer();
    void onClockSet();

    const Clock &m_clock;
    ZoneName m_zoneName;
    QByteArray m_lastZone;
    QTimer m_dayTimer;
};

} // namespace quillet
