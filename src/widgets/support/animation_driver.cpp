/*
 * Steps subscribers from two timers and keeps each timer running only as long as it is needed.
 * add(), remove(), setSeen() and advance() all end in updateTimers(), which derives the timers'
 * state afresh from the subscriptions and the seen flag. The ambient timer has two modes: a steady
 * coarse period, or a precise single shot to the earliest moment its subscribers name.
 */
#include "animation_driver.h"

#include "ambient_motion_monitor.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace quillet {

AnimationDriver::AnimationDriver(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_frameTimer.setInterval(framePeriodMs);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_ambientTimer.setInterval(ambientPeriodMs);
    m_ambientTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { advance(Cadence::frame); });
    connect(&m_ambientTimer, &QTimer::timeout, this, [this] { advance(Cadence::ambient); });
}

AnimationDriver &AnimationDriver::shared()
{
    // Follows the monitor before the first caller gets the driver, so the reduce-motion flag is
    // already right when anything subscribes.
    static AnimationDriver *driver = [] {
        auto *made = new AnimationDriver(SystemClock::shared());
        made->followReduceMotion(AmbientMotionMonitor::shared());
        return made;
    }();
    return *driver;
}

int AnimationDriver::add(Cadence cadence, QObject *owner, Step step, NextStep next)
{
    const int handle = m_nextHandle++;
    Entry entry{cadence, std::move(step), {}, std::move(next)};
    if (owner)
        entry.ownerGone = connect(owner, &QObject::destroyed, this, [this, handle] { remove(handle); });
    m_steps.emplace(handle, std::move(entry));
    // This asks an ambient subscriber's `next` at once if the others tell theirs too, so `next`
    // must be ready to answer before the first step.
    updateTimers();
    return handle;
}

void AnimationDriver::remove(int handle)
{
    // An unknown handle is ignored: a step may remove itself and then answer false, which brings
    // its handle here twice.
    const auto found = m_steps.find(handle);
    if (found == m_steps.end())
        return;
    // Without this, an owner that outlives its subscription would keep a connection for a handle
    // long gone.
    disconnect(found->second.ownerGone);
    m_steps.erase(found);
    updateTimers();
}

void AnimationDriver::setSeen(bool seen)
{
    if (m_seen == seen)
        return;
    m_seen = seen;
    updateTimers();
}

void AnimationDriver::setReducesMotion(bool reduce)
{
    if (m_reducesMotion == reduce)
        return;
    // Set before the signal and the extra step, since both may lead to code that reads
    // reducesMotion().
    m_reducesMotion = reduce;
    emit reducesMotionChanged(reduce);
    // Called directly and not through the timer, so it also reaches frame subscribers while the
    // board is unseen.
    if (reduce)
        advance(Cadence::frame);
}

void AnimationDriver::followReduceMotion(const AmbientMotionMonitor &monitor)
{
    // Following a second monitor replaces the first; otherwise both would set the flag.
    disconnect(m_following);
    m_following = connect(&monitor, &AmbientMotionMonitor::reduceMotionChanged, this,
                          &AnimationDriver::setReducesMotion);
    setReducesMotion(monitor.reduceMotion());
}

bool AnimationDriver::isRunning(Cadence cadence) const
{
    return cadence == Cadence::frame ? m_frameTimer.isActive() : m_ambientTimer.isActive();
}

void AnimationDriver::advance(Cadence cadence)
{
    // Read once, so all steps of a round see the same moment.
    const Date now = m_clock.now();
    // Steps may add or remove subscribers, which would upset a walk over the map itself. One added
    // during the round waits for the next.
    std::vector<int> handles;
    for (const auto &[handle, entry] : m_steps)
        if (entry.cadence == cadence)
            handles.push_back(handle);
    for (const int handle : handles) {
        const auto found = m_steps.find(handle);
        if (found == m_steps.end())
            continue;                   // removed by an earlier step
        Step step = found->second.step; // the step may remove itself
        if (!step(now))
            remove(handle);
    }
    // Also needed when nobody left: a single-shot ambient timer has to be armed again for the next
    // moment.
    updateTimers();
}

void AnimationDriver::advanceAll()
{
    advance(Cadence::frame);
    advance(Cadence::ambient);
}

void AnimationDriver::updateTimers()
{
    bool wants[2] = {false, false};
    // The ambient subscribers' earliest next moment, while every one tells it.
    std::optional<Date> ambientNext;
    bool ambientTellsNext = true;
    for (const auto &[handle, entry] : m_steps) {
        wants[entry.cadence == Cadence::frame ? 0 : 1] = true;
        if (entry.cadence != Cadence::ambient)
            continue;
        if (!entry.next) {
            // One subscriber without `next` needs the steady period, so the others' moments no
            // longer matter.
            ambientTellsNext = false;
        } else if (ambientTellsNext) {
            const Date at = entry.next(now());
            ambientNext = ambientNext ? std::min(*ambientNext, at) : at;
        }
    }
    for (const Cadence cadence : {Cadence::frame, Cadence::ambient}) {
        QTimer &t = timer(cadence);
        const bool run = m_seen && wants[cadence == Cadence::frame ? 0 : 1];
        if (!run) {
            if (t.isActive())
                t.stop();
            continue;
        }
        if (cadence == Cadence::ambient && ambientTellsNext && ambientNext) {
            // Woken once, on time: a coarse timer may fire a little early,
            // and the step would then find nothing to do.
            const double wait = ambientNext->secondsSince(now());
            t.setSingleShot(true);
            t.setTimerType(Qt::PreciseTimer);
            // Rounded up so the wake doesn't come before the moment: 0.3334 s becomes 334 ms. A
            // moment already past waits 1 ms, and the longest wait is one day. Starting again
            // replaces a pending wait, so a newcomer with an earlier moment shortens it.
            t.start(int(std::clamp(std::ceil(wait * 1000), 1.0, 86'400'000.0)));
            continue;
        }
        // Back from single shots to the steady period; the stop lets the start below begin with
        // the new interval instead of sitting out the old wait.
        if (cadence == Cadence::ambient && t.isSingleShot()) {
            t.stop();
            t.setSingleShot(false);
            t.setTimerType(Qt::CoarseTimer);
            t.setInterval(ambientPeriodMs);
        }
        // A running timer is left alone, because a restart would push its next tick back with
        // every new subscription.
        if (!t.isActive())
            t.start();
    }
}

} // namespace quillet
