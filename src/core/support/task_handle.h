#pragma once

#include "cancellation.h"
#include "wakeup.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace quillet {

namespace detail {

template <typename T> struct TaskResult {
    std::optional<T> value;
};
template <> struct TaskResult<void> {
};

inline quint64 nextFinishOrder()
{
    static quint64 counter = 0;
    return ++counter;
}

// Logs the error of a task that ended without anyone reading its outcome.
void reportUnobservedFailure(const std::exception_ptr &error);

template <typename T> struct TaskState {
    explicit TaskState(const CancellationToken &parent) : source(parent) {}
    ~TaskState()
    {
        // Nobody holds a handle any more, so nobody ever will read it.
        if (error && !errorObserved)
            reportUnobservedFailure(error);
    }
    TaskState(const TaskState &) = delete;
    TaskState &operator=(const TaskState &) = delete;

    CancellationSource source;
    std::function<QCoro::Task<T>(CancellationToken)> body;
    quint64 finishOrder = 0; // 0 while running; later finishers get larger numbers
    TaskResult<T> result;
    std::exception_ptr error;
    bool errorObserved = false; // its result was asked for
    std::vector<std::shared_ptr<Wakeup>> waiters;

    bool isFinished() const { return finishOrder != 0; }

    void notifyOnFinish(const std::shared_ptr<Wakeup> &wakeup)
    {
        if (isFinished())
            wakeup->fire();
        else
            waiters.push_back(wakeup);
    }

    void finish()
    {
        finishOrder = nextFinishOrder();
        for (auto &waiter : std::exchange(waiters, {}))
            waiter->fire();
    }
};

template <typename T> QCoro::Task<> runSpawned(std::shared_ptr<TaskState<T>> state)
{
    // The body lives in this frame until its coroutine ends: a lambda's captures
    // must outlive the coroutine it starts.
    auto body = std::move(state->body);
    try {
        if constexpr (std::is_void_v<T>)
            co_await body(state->source.token());
        else
            state->result.value.emplace(co_await body(state->source.token()));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finish();
}

template <typename T> QCoro::Task<> waitFinished(std::shared_ptr<TaskState<T>> state)
{
    auto wakeup = Wakeup::create();
    state->notifyOnFinish(wakeup);
    co_await wakeup->wait();
}

template <typename T> QCoro::Task<T> waitResult(std::shared_ptr<TaskState<T>> state)
{
    co_await waitFinished(state);
    state->errorObserved = true;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return *state->result.value;
}

} // namespace detail

// A handle to a spawned task. Handles compare by identity: two handles are equal
// when they refer to the same task.
template <typename T = void> class TaskHandle {
public:
    TaskHandle() = default;

    // Asks the task to stop: every awaitable of the kit it waits on fails with
    // CancellationError. The task still runs to its end.
    void cancel() const
    {
        if (m_state)
            m_state->source.cancel();
    }
    bool isCancelled() const { return m_state && m_state->source.isCancelled(); }
    bool isFinished() const { return m_state && m_state->isFinished(); }
    CancellationToken token() const { return m_state ? m_state->source.token() : CancellationToken(); }

    // Waits for the task to end, whatever its outcome; never throws.
    QCoro::Task<> finished() const { return detail::waitFinished(m_state); }
    // Waits for the task's value, or rethrows its error.
    QCoro::Task<T> result() const { return detail::waitResult(m_state); }

    // The outcome of a finished task: its value, or its error rethrown.
    T resultNow() const
    {
        Q_ASSERT(isFinished());
        m_state->errorObserved = true;
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return *m_state->result.value;
    }

    explicit operator bool() const { return m_state != nullptr; }
    friend bool operator==(const TaskHandle &a, const TaskHandle &b) { return a.m_state == b.m_state; }

    // Which of two finished tasks finished first.
    quint64 finishOrder() const { return m_state ? m_state->finishOrder : 0; }

    // The shared state, for the kit's own combinators.
    const std::shared_ptr<detail::TaskState<T>> &state() const { return m_state; }

private:
    template <typename F> friend auto spawn(F &&body, const CancellationToken &parent);
    explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : m_state(std::move(state)) {}

    std::shared_ptr<detail::TaskState<T>> m_state;
};

// Starts `body(token)` as a task of its own once the current function has
// returned to the event loop; tasks spawned earlier start earlier. The task's
// token is cancelled by the handle's cancel() and by `parent`. An error that
// nobody reads (through result() or resultNow()) before the last handle goes
// is logged; a cancellation is not an error.
template <typename F> [[nodiscard]] auto spawn(F &&body, const CancellationToken &parent = {})
{
    using TaskType = std::invoke_result_t<std::decay_t<F> &, CancellationToken>;
    using T = typename TaskType::value_type;
    auto state = std::make_shared<detail::TaskState<T>>(parent);
    state->body = std::forward<F>(body);
    postToEventLoop([state] {
        auto task = detail::runSpawned<T>(state);
        Q_UNUSED(task); // runs on by itself; the state records how it ends
    });
    return TaskHandle<T>(state);
}

// Waits until at least one of the given tasks has ended.
template <typename... Ts> QCoro::Task<> firstFinished(const TaskHandle<Ts> &...handles)
{
    auto wakeup = detail::Wakeup::create();
    (handles.state()->notifyOnFinish(wakeup), ...);
    co_await wakeup->wait();
}

} // namespace quillet
