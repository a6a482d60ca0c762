#pragma once

#include "clock.h"
#include "sleeping.h"
#include "wakeup.h"

#include <memory>
#include <vector>

namespace quillet {

// Virtual time for tests: a clock that stands still until advanced, and a
// sleeper whose sleeps end only when the clock is advanced past their deadline.
// Advancing wakes due sleepers one at a time in deadline order (earlier sleeps
// first among equal deadlines), with the clock set to each deadline in turn, so
// a chain of sleeps inside one advance runs as it would in real time.
class ManualSleeper final : public Sleeping, public Clock {
public:
    explicit ManualSleeper(Date start = Date{0});

    QCoro::Task<> sleep(double seconds, CancellationToken token = {}) override;
    Date now() const override;

    // Moves virtual time forward by `seconds`, waking every sleep that falls due.
    void advance(double seconds);
    // Moves virtual time to the next deadline, if any sleep is waiting; returns
    // whether one was.
    bool advanceToNextDeadline();

    int pendingSleepCount() const;
    // The durations asked for, in the order the sleeps began.
    const std::vector<double> &requestedDurations() const;

private:
    struct Sleeper {
        double deadline;
        quint64 order;
        std::shared_ptr<detail::Wakeup> wakeup;
        std::shared_ptr<bool> elapsed;
    };
    struct State {
        double now = 0;
        quint64 nextOrder = 0;
        std::vector<Sleeper> sleepers;
        std::vector<double> requested;
    };

    void wakeDueSleepers(double until);
    static void runPostedWork();

    std::shared_ptr<State> m_state;
};

} // namespace quillet
