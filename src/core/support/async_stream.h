#pragma once

#include "cancellation.h"
#include "logging.h"
#include "wakeup.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace quillet {

// A second consumer waited on a stream while the first one was waiting: the
// stream hands each value to one waiter only, so one of them would wait for
// ever. A fault of the program, not of its input.
class SecondConsumerError : public std::logic_error {
public:
    SecondConsumerError() : std::logic_error("A second consumer waited on a stream that has one.") {}
};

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
            waiter = std::exchange(m_state->waiter, {}).lock();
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
            waiter = std::exchange(m_state->waiter, {}).lock();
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
    // handed out first only if the token is not cancelled. A call that would
    // wait while another call waits asserts, logs and throws
    // SecondConsumerError; the waiting one goes on undisturbed.
    QCoro::Task<std::optional<T>> next(CancellationToken token = {}) const
    {
        return nextValue(m_state, token);
    }

private:
    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        bool finished = false;
        // Weak: a consumer whose frame went away leaves no waiter behind.
        std::weak_ptr<detail::Wakeup> waiter;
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
                if (const auto waiting = state->waiter.lock(); waiting && !waiting->isFired()) {
                    qCCritical(lcApp).noquote()
                        << QStringLiteral("a second consumer waited on a stream that has one");
                    Q_ASSERT_X(false, "AsyncStream::next",
                               "a second consumer waited on a stream that has one");
                    throw SecondConsumerError();
                }
                state->waiter = wakeup;
            }
            auto registration = token.onCancel([wakeup] { wakeup->fire(); });
            co_await wakeup->wait();
            // Woken by a cancel rather than a value: stop counting as waiting.
            std::lock_guard lock(state->mutex);
            if (state->waiter.lock() == wakeup)
                state->waiter.reset();
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace quillet
