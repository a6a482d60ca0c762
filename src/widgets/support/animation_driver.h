#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "core/support/clock.h"
#include "core/support/date.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>

namespace quillet {

class AmbientMotionMonitor;

// The one clock every moving thing on a board is stepped by. Two cadences: the
// frame rate for springs and eases, and 12 frames a second for ambient motion.
// A timer runs only while something is subscribed to its cadence and the board
// is seen, so a still board costs nothing. Time comes from the injected clock,
// so tests step it by hand with `advance()`.
class AnimationDriver : public QObject {
    Q_OBJECT
public:
    enum class Cadence { frame, ambient };

    // A subscriber is stepped with the current time and answers whether it
    // still moves; answering false unsubscribes it.
    using Step = std::function<bool(Date)>;

    explicit AnimationDriver(const Clock &clock = SystemClock::shared(), QObject *parent = nullptr);

    // The process-wide driver on the system clock; it follows the system's
    // reduce-motion setting.
    static AnimationDriver &shared();

    const Clock &clock() const { return m_clock; }
    Date now() const { return m_clock.now(); }

    // When an ambient subscriber next has anything new to show, asked after
    // each of its steps.
    using NextStep = std::function<Date(Date now)>;

    // Keeps stepping `step` at `cadence` until it answers false or is removed;
    // the owner's destruction removes it too. Returns a handle for `remove`.
    // An ambient subscriber that tells `next` is woken then, not at every
    // ambient frame: while every ambient subscriber tells it, the ambient
    // timer sleeps until the earliest (a curtain stepping three times a
    // second wakes the app three times, evenly, not twelve).
    int add(Cadence cadence, QObject *owner, Step step, NextStep next = {});
    void remove(int handle);
    bool has(int handle) const { return m_steps.count(handle) != 0; }

    // Nothing is stepped while no board window is seen; a board brought back
    // into sight picks up where the clock now stands.
    void setSeen(bool seen);
    bool isSeen() const { return m_seen; }

    // With less motion asked for, whatever moves by this driver goes straight
    // to where it is heading: chrome springs and view transitions become
    // instant. Turning it on steps every frame subscriber once, so a motion
    // already under way lands at its end.
    void setReducesMotion(bool reduce);
    bool reducesMotion() const { return m_reducesMotion; }
    // Takes the system's setting from `monitor` now and whenever it changes.
    void followReduceMotion(const AmbientMotionMonitor &monitor);

    bool isRunning() const { return isRunning(Cadence::frame) || isRunning(Cadence::ambient); }
    bool isRunning(Cadence cadence) const;
    // How long the ambient timer waits from one wake to the next, in
    // milliseconds: the ambient period while a subscriber needs every frame,
    // the time to the earliest next moment while every one tells it; 0 while
    // it does not run.
    int ambientWakeMs() const { return m_ambientTimer.isActive() ? m_ambientTimer.interval() : 0; }

    // Steps every subscriber of `cadence` once at the clock's time; tests call
    // it in place of the timer.
    void advance(Cadence cadence);
    void advanceAll();

    // The timers' periods in milliseconds.
    static constexpr int framePeriodMs = 16;
    static constexpr int ambientPeriodMs = 83;

signals:
    void reducesMotionChanged(bool reduce);

private:
    struct Entry {
        Cadence cadence;
        Step step;
        QMetaObject::Connection ownerGone;
        NextStep next;
    };
    void updateTimers();
    QTimer &timer(Cadence cadence) { return cadence == Cadence::frame ? m_frameTimer : m_ambientTimer; }

    const Clock &m_clock;
    QTimer m_frameTimer;
    QTimer m_ambientTimer;
    std::map<int, Entry> m_steps;
    int m_nextHandle = 1;
    bool m_seen = true;
    bool m_reducesMotion = false;
    QMetaObject::Connection m_following;
};

} // namespace quillet
