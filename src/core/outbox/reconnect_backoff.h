#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace quillet {

// How long the sync client waits before trying the room again: a delay that
// starts small, grows by a constant factor with every failed attempt and is
// capped. It has no clock of its own; the client asks for the next delay,
// sleeps that long, and resets it once a connection has delivered a frame.
struct ReconnectBackoff {
    double initialDelay = 0;
    double multiplier = 0;
    double maxDelay = 0;
    // Delays handed out since the last reset.
    qint64 attempt = 0;

    ReconnectBackoff(double initialDelay, double multiplier, double maxDelay)
        : initialDelay(initialDelay), multiplier(multiplier), maxDelay(maxDelay)
    {
    }

    // The delay in seconds for attempt `n`; attempts below 0 count as 0.
    double delay(qint64 forAttempt) const;
    // The delay for the current attempt; then counts the attempt.
    double nextDelay();
    void reset() { attempt = 0; }
    // The delays of attempts 0 to count - 1; empty for a count of 0 or less.
    std::vector<double> schedule(qint64 count) const;

    friend bool operator==(const ReconnectBackoff &, const ReconnectBackoff &) = default;
};

size_t qHash(const ReconnectBackoff &backoff, size_t seed = 0);

} // namespace quillet
