/*
 * Holds a time that one coroutine refreshes: it sleeps to the next multiple of the step, then
 * reads the clock. A new step replaces that coroutine, while a system clock change only takes the
 * time. Both pass through setNow(), which stays silent when the value is unchanged.
 */
#include "coarse_clock.h"

#include "core/support/sleeping.h"
#include "core/support/system_clock_watcher.h"
#include "core/support/task_handle.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillet {

struct CoarseClock::Ticking {
    TaskHandle<> task;
};

CoarseClock::CoarseClock(double step, const Clock &clock, Sleeping &sleeper, QObject *parent)
    : QObject(parent), m_step(step), m_clock(clock), m_sleeper(sleeper), m_now(clock.now()),
      m_ticking(std::make_unique<Ticking>())
{
    connect(&SystemClockWatcher::shared(), &SystemClockWatcher::clockChanged, this, &CoarseClock::takeTime);
    restart();
}

CoarseClock::~CoarseClock()
{
    m_ticking->task.cancel();
}

double CoarseClock::nextTick(double t, double step)
{
    // Floor plus one, not ceil, so a boundary moves on: with step 60, both 60 and 119 give 120.
    return (std::floor(t / step) + 1) * step;
}

void CoarseClock::setStep(double step)
{
    if (step == m_step)
        return;
    m_step = step;
    restart();
}

void CoarseClock::takeTime()
{
    setNow(m_clock.now());
}

void CoarseClock::setNow(Date now)
{
    if (now == m_now)
        return;
    m_now = now;
    emit nowChanged(now);
}

void CoarseClock::restart()
{
    m_ticking->task.cancel();
    // The coroutine may resume after the clock is destroyed, so it tests this pointer after each
    // sleep before using a member.
    QPointer<CoarseClock> self(this);
    const double step = m_step;
    m_ticking->task = spawn([self, step](CancellationToken token) -> QCoro::Task<> {
        if (!self || token.isCancelled())
            co_return;
        self->takeTime();
        while (self && !token.isCancelled()) {
            const double t = self->m_clock.now().secondsSince1970;
            // With step 60 and t = 119.99 this sleeps 0.05 s, not 0.01.
            const double delay = std::max(minimumDelay, nextTick(t, step) - t);
            try {
                co_await self->m_sleeper.sleep(delay, token);
            } catch (...) {
                // A sleep that ends in an error counts as finished; a cancel ends below.
            }
            if (!self || token.isCancelled())
                co_return;
            self->takeTime();
        }
    });
}

} // namespace quillet
