#pragma once

#include <QString>
#include <QtGlobal>

#include <variant>

namespace quillet {

// Where the sync client's link to the room stands.
struct ConnectionState {
    struct Idle { // constructed, never connected
        friend bool operator==(const Idle &, const Idle &) = default;
    };
    struct Connecting { // connect() was called, or an attempt is under way
        friend bool operator==(const Connecting &, const Connecting &) = default;
    };
    // The transport returned a socket. With the QWebSocket transport that is
    // before the room has answered the upgrade, so a refused token shows
    // `connected` briefly before `rejected`.
    struct Connected {
        friend bool operator==(const Connected &, const Connected &) = default;
    };
    struct Waiting {        // between attempts
        qint64 attempt = 0; // the back-off's counter after this wait was computed
        double delay = 0;   // seconds
        friend bool operator==(const Waiting &, const Waiting &) = default;
    };
    struct Stopped { // disconnected, or the loop was cancelled
        friend bool operator==(const Stopped &, const Stopped &) = default;
    };
    struct Rejected { // the room refused the token; no further attempt
        friend bool operator==(const Rejected &, const Rejected &) = default;
    };

    std::variant<Idle, Connecting, Connected, Waiting, Stopped, Rejected> value;

    static ConnectionState idle() { return {Idle{}}; }
    static ConnectionState connecting() { return {Connecting{}}; }
    static ConnectionState connected() { return {Connected{}}; }
    static ConnectionState waiting(qint64 attempt, double delay) { return {Waiting{attempt, delay}}; }
    static ConnectionState stopped() { return {Stopped{}}; }
    static ConnectionState rejected() { return {Rejected{}}; }

    bool isConnected() const { return std::holds_alternative<Connected>(value); }
    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }

    // "idle", "connecting", "connected", "waiting(1, 1)", "stopped", "rejected".
    QString description() const;

    friend bool operator==(const ConnectionState &, const ConnectionState &) = default;
};

size_t qHash(const ConnectionState &state, size_t seed = 0);

} // namespace quillet
