/*
 * Suspends a coroutine and resumes it from a posted event.
 */
#include "event_loop_turn.h"

#include "wakeup.h"

namespace quillet {

void NextEventLoopTurn::await_suspend(std::coroutine_handle<> handle) const
{
    postToEventLoop([handle] { handle.resume(); });
}

} // namespace quillet
