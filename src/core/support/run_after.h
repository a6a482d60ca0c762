#pragma once

#include "sleeping.h"
#include "task_handle.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace quillet {

// Runs `then` once `seconds` have passed on `sleeper`, unless `owner` has gone
// by then. An interrupted sleep counts as finished.
template <class Owner>
void runAfter(Owner *owner, std::shared_ptr<Sleeping> sleeper, double seconds, std::function<void()> then)
{
    QPointer<Owner> self(owner);
    auto task = spawn([self, sleeper, seconds, then = std::move(then)](CancellationToken) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(seconds);
        } catch (...) {
        }
        if (self)
            then();
    });
    Q_UNUSED(task);
}

} // namespace quillet
