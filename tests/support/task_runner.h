#pragma once

#include "core/support/task_handle.h"
#include "event_loop.h"

namespace quillet::test {

// Spawns `body` and runs the event loop until it ends (or `timeoutMs` passes);
// returns its handle so the test can read the outcome with resultNow().
template <typename F> auto runTask(F &&body, int timeoutMs = failureBoundMs)
{
    auto handle = spawn(std::forward<F>(body));
    runUntil([&] { return handle.isFinished(); }, timeoutMs);
    return handle;
}

} // namespace quillet::test
