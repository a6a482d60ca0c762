#pragma once

#include <exception>

namespace quillet {

// How a room socket ended, as far as the reconnect decisions care. The one
// place that turns these into thrown errors is raiseSocketFailure.
enum class SocketFailureKind { unauthorized, transportClosed, badServerResponse };

[[noreturn]] void raiseSocketFailure(SocketFailureKind kind, int status = 0);

// Interim error until the core error type lands.
class SocketFailure : public std::exception {
public:
    SocketFailure(SocketFailureKind kind, int status) : m_kind(kind), m_status(status) {}
    SocketFailureKind kind() const { return m_kind; }
    int status() const { return m_status; }
    const char *what() const noexcept override { return "socket failure"; }

private:
    SocketFailureKind m_kind;
    int m_status;
};

} // namespace quillet
