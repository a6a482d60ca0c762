#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace quillet {

// Thrown by every awaitable of the async kit when the task waiting on it is
// cancelled, and by `withTimeout` when its time limit runs out.
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override { return "The task was cancelled."; }
};

namespace detail {
struct CancellationState;
}

// Keeps a cancellation callback registered while it lives.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, quint64 id);
    CancellationRegistration(CancellationRegistration &&other) noexcept;
    CancellationRegistration &operator=(CancellationRegistration &&other) noexcept;
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;
    ~CancellationRegistration();

    void reset();

private:
    std::weak_ptr<detail::CancellationState> m_state;
    quint64 m_id = 0;
};

// The reading side of a cancellation: cheap to copy, passed to every task and
// awaitable that should stop early. A default token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const;
    void throwIfCancelled() const;

    // Runs `callback` once when the token is cancelled (at once when it already
    // is), unless the returned registration has been destroyed first. Callbacks
    // run on the thread that cancels; they must not block.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state);
    std::shared_ptr<detail::CancellationState> m_state;
};

// The owning side: cancels its token, and with a parent token it is cancelled
// together with the parent.
class CancellationSource {
public:
    CancellationSource();
    explicit CancellationSource(const CancellationToken &parent);

    CancellationToken token() const;
    void cancel() const;
    bool isCancelled() const;

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

} // namespace quillet
