#pragma once

#include "wakeup.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>

namespace quillet {

// Lets the operations of one object run one at a time while each may await:
// an operation holds the lock across its awaits, and later callers wait their
// turn in the order they asked. Event-loop thread only.
class AsyncMutex {
    struct State {
        bool locked = false;
        std::deque<std::shared_ptr<detail::Wakeup>> waiters;
    };

public:
    // Held while it lives; moving hands the hold on.
    class Lock {
    public:
        Lock() = default;
        explicit Lock(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Lock(Lock &&other) noexcept : m_state(std::move(other.m_state)) {}
        Lock &operator=(Lock &&other) noexcept
        {
            if (this != &other) {
                release();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        ~Lock() { release(); }

        void release()
        {
            auto state = std::exchange(m_state, nullptr);
            if (!state)
                return;
            if (state->waiters.empty()) {
                state->locked = false;
                return;
            }
            // The lock passes straight to the next waiter; nobody can cut in.
            auto next = std::move(state->waiters.front());
            state->waiters.pop_front();
            next->fire();
        }

    private:
        std::shared_ptr<State> m_state;
    };

    AsyncMutex() : m_state(std::make_shared<State>()) {}

    QCoro::Task<Lock> lock() const { return acquire(m_state); }
    bool isLocked() const { return m_state->locked; }

private:
    static QCoro::Task<Lock> acquire(std::shared_ptr<State> state)
    {
        if (!state->locked) {
            state->locked = true;
            co_return Lock(state);
        }
        auto wakeup = detail::Wakeup::create();
        state->waiters.push_back(wakeup);
        co_await wakeup->wait();
        co_return Lock(state);
    }

    std::shared_ptr<State> m_state;
};

} // namespace quillet
