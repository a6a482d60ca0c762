#pragma once

#include <coroutine>

namespace quillet {

// `co_await nextEventLoopTurn()` gives the event loop a turn: the coroutine
// resumes from a posted event, after the timers, input and painting that are
// due. Long runs of work on the loop's thread take it now and then so the
// windows keep answering.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const;
    void await_resume() const noexcept {}
};

inline NextEventLoopTurn nextEventLoopTurn()
{
    return {};
}

} // namespace quillet
