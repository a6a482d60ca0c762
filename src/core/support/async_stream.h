#pragma once

#include "cancellation.h"
#include "wakeup.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quillet {

// An unbounded, ordered stream of values with one consumer. The producer's
// `yield` never waits; the consumer's `next` returns buffered values in order,
// then nothing once the stream is finished and drained. Copies share the stream.
template <typename T> class AsyncStream {
public:
    AsyncStream() : m_state(std::make_shared<State>()) {}

    // Adds a value; ignored once the stream is finished.
    void yield(T value) const
    {
        std::shared_ptr<detail::Wakeup> waiter;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->finished)
                return;
            m_state->buffer.push_back(std::move(value));
            waiter = std::exchange(m_state->waiter, nullptr);
        }
        if (waiter)
            waiter->fire();
    }

    // Ends the stream: the consumer still receives every buffered value first.
    void finish() const
    {
        std::shared_ptr<detail::Wakeup> waiter;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->finished = true;
            waiter = std::exchange(m_state->waiter, nullptr);
        }
        if (waiter)
            waiter->fire();
    }

    bool isFinished() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->finished;
    }

    std::size_t bufferedCount() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->buffer.size();
    }

    // The next value, or nothing at the end. Throws CancellationError when
    // `token` is cancelled while waiting; a value already buffered is still
    // handed out first only if the token is not cancelled.
    QCoro::Task<std::optional<T>> next(CancellationToken token = {}) const { return nextValue(m_state, token); }

private:
    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        bool finished = false;
        std::shared_ptr<detail::Wakeup> waiter;
    };

    static QCoro::Task<std::optional<T>> nextValue(std::shared_ptr<State> state, CancellationToken token)
    {
        for (;;) {
            token.throwIfCancelled();
            auto wakeup = detail::Wakeup::create();
            {
                std::lock_guard lock(state->mutex);
                if (!state->buffer.empty()) {
                    std::optional<T> value(std::move(state->buffer.front()));
                    state->buffer.pop_front();
                    co_return value;
                }
                if (state->finished)
                    co_return std::nullopt;
                state->waiter = wakeup;
            }
            auto registration = token.onCancel([wakeup] { wakeup->fire(); });
            co_await wakeup->wait();
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace quillet
