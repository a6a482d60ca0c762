#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>

namespace quillet {

// Runs `work` on the application's event loop after the current call returns.
// Work posted earlier runs earlier. Needs the application object: without one
// it asserts and logs instead of dropping the work silently.
void postToEventLoop(std::function<void()> work);

namespace detail {

// A one-shot wake-up for one suspended coroutine: the building block of the
// kit's awaitables. Firing twice does nothing; a coroutine that starts waiting
// after the fire does not suspend.
class Wakeup : public std::enable_shared_from_this<Wakeup> {
public:
    static std::shared_ptr<Wakeup> create() { return std::shared_ptr<Wakeup>(new Wakeup); }

    // Resumes the waiter from the event loop, never inside the caller's stack,
    // so whoever fires (a cancel, a timer, a producer) is not re-entered.
    void fire();
    // Resumes the waiter at once, inside this call. For drivers that are
    // themselves outside any coroutine, such as a test advancing virtual time.
    void fireNow();
    bool isFired() const;

    struct Awaiter {
        std::shared_ptr<Wakeup> wakeup;
        bool await_ready() const noexcept { return wakeup->isFired(); }
        bool await_suspend(std::coroutine_handle<> handle) noexcept;
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{shared_from_this()}; }

private:
    Wakeup() = default;
    std::coroutine_handle<> takeWaiterIfFiring();

    mutable std::mutex m_mutex;
    bool m_fired = false;
    std::coroutine_handle<> m_waiter;
};

} // namespace detail
} // namespace quillet
