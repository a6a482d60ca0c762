#pragma once

#include <QObject>

// moc need not read these, and cannot parse the standard headers they pull in.
#ifndef Q_MOC_RUN
#include "core/support/clock.h"
#include "core/support/date.h"

#include <memory>
#endif

namespace quillet {

class Sleeping;

// The time of day at coarse, evenly spaced moments: each tick falls on a whole
// multiple of `step` seconds since 1970, so every clock with the same step ticks
// together (a step of 60 ticks on the minute). Between ticks it does nothing at
// all: one sleep per step. A change of the system clock takes the time at once.
class CoarseClock : public QObject {
    Q_OBJECT
public:
    // The shortest sleep, so a tick that falls very close to now cannot spin.
    static constexpr double minimumDelay = 0.05;

    // `step` must be positive. Starts ticking at once.
    CoarseClock(double step, const Clock &clock, Sleeping &sleeper, QObject *parent = nullptr);
    ~CoarseClock() override;

    Date now() const { return m_now; }
    double step() const { return m_step; }
    // A new step restarts the ticking, which takes the time at once.
    void setStep(double step);
    // Takes the time now (the system clock was set).
    void takeTime();

    // When the tick after `t` falls: always later than t.
    static double nextTick(double t, double step);

signals:
    void nowChanged(quillet::Date now);

private:
    void restart();
    void setNow(Date now);

    double m_step;
    const Clock &m_clock;
    Sleeping &m_sleeper;
    Date m_now;
    // The running tick task (kept out of this header: moc cannot read the
    // coroutine headers).
    struct Ticking;
    std::unique_ptr<Ticking> m_ticking;
};

} // namespace quillet

Q_DECLARE_METATYPE(quillet::Date)
