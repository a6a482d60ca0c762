#pragma once

#include "sleeping.h"
#include "task_handle.h"

namespace quillet {

// Runs `operation(token)` against a timer of `seconds` and ends with whichever
// finishes first: the operation's value or error, or CancellationError when
// the time runs out. The loser is cancelled, and both have ended before this
// returns, so an operation that ignores cancellation delays the return.
// Cancelling `caller` cancels both.
template <typename Operation>
auto withTimeout(double seconds, Operation operation, CancellationToken caller = {},
                 Sleeping &sleeper = SystemSleeper::shared())
    -> QCoro::Task<typename std::invoke_result_t<Operation &, CancellationToken>::value_type>
{
    auto work = spawn(std::move(operation), caller);
    auto timer = spawn(
        [seconds, &sleeper](CancellationToken token) -> QCoro::Task<> {
            co_await sleeper.sleep(seconds, token);
            throw CancellationError();
        },
        caller);

    co_await firstFinished(work, timer);
    const bool workWon =
        work.isFinished() && (!timer.isFinished() || work.finishOrder() < timer.finishOrder());
    work.cancel();
    timer.cancel();
    co_await work.finished();
    co_await timer.finished();

    if (workWon)
        co_return co_await work.result();
    co_await timer.result(); // always throws: the timer child only ends by throwing
    throw CancellationError();
}

} // namespace quillet
