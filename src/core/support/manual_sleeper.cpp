#include "manual_sleeper.h"

#include <QCoreApplication>

#include <algorithm>

namespace quillet {

ManualSleeper::ManualSleeper(Date start) : m_state(std::make_shared<State>())
{
    m_state->now = start.secondsSince1970;
}

QCoro::Task<> ManualSleeper::sleep(double seconds, CancellationToken token)
{
    token.throwIfCancelled();
    auto state = m_state;
    state->requested.push_back(seconds);
    Sleeper sleeper{state->now + std::max(0.0, seconds), state->nextOrder++, detail::Wakeup::create(),
                    std::make_shared<bool>(false)};
    state->sleepers.push_back(sleeper);
    std::weak_ptr<State> weakState = state;
    auto registration = token.onCancel([weakState, sleeper] {
        if (auto s = weakState.lock())
            std::erase_if(s->sleepers, [&](const Sleeper &other) { return other.order == sleeper.order; });
        sleeper.wakeup->fire();
    });
    co_await sleeper.wakeup->wait();
    if (!*sleeper.elapsed)
        throw CancellationError();
}

Date ManualSleeper::now() const
{
    return Date{m_state->now};
}

void ManualSleeper::advance(double seconds)
{
    const double target = m_state->now + std::max(0.0, seconds);
    runPostedWork();
    wakeDueSleepers(target);
    m_state->now = std::max(m_state->now, target);
    runPostedWork();
}

bool ManualSleeper::advanceToNextDeadline()
{
    runPostedWork();
    if (m_state->sleepers.empty())
        return false;
    const auto next =
        std::min_element(m_state->sleepers.begin(), m_state->sleepers.end(),
                         [](const Sleeper &a, const Sleeper &b) { return a.deadline < b.deadline; });
    advance(next->deadline - m_state->now);
    return true;
}

void ManualSleeper::wakeDueSleepers(double until)
{
    for (;;) {
        auto &sleepers = m_state->sleepers;
        const auto due =
            std::min_element(sleepers.begin(), sleepers.end(), [](const Sleeper &a, const Sleeper &b) {
                return a.deadline < b.deadline || (a.deadline == b.deadline && a.order < b.order);
            });
        if (due == sleepers.end() || due->deadline > until)
            return;
        Sleeper sleeper = *due;
        sleepers.erase(due);
        m_state->now = std::max(m_state->now, sleeper.deadline);
        *sleeper.elapsed = true;
        // Resume at once so the woken task can start its next sleep before we
        // look for the next due one; then let anything it posted run too.
        sleeper.wakeup->fireNow();
        runPostedWork();
    }
}

int ManualSleeper::pendingSleepCount() const
{
    return static_cast<int>(m_state->sleepers.size());
}

const std::vector<double> &ManualSleeper::requestedDurations() const
{
    return m_state->requested;
}

void ManualSleeper::runPostedWork()
{
    // Work posted while running posted work is picked up by the next pass; a few
    // passes settle every chain of spawns and hand-overs the tests build.
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::sendPostedEvents();
}

} // namespace quillet
