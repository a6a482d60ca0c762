/*
 * Computes each wait as initialDelay times multiplier to the power of the attempt, capped at
 * maxDelay. With 1, 2 and 30, attempts 0 to 5 give 1, 2, 4, 8, 16 and 30. Only nextDelay advances
 * the count; delay and schedule leave it alone.
 */
#include "reconnect_backoff.h"

#include "core/model/value_hash.h"

#include <cmath>
#include <limits>

namespace quillet {

namespace {

// The cap wins only when it is strictly smaller, so a cap that is not a number
// never caps anything.
double capped(double value, double cap)
{
    return cap < value ? cap : value;
}

} // namespace

double ReconnectBackoff::delay(qint64 forAttempt) const
{
    if (forAttempt <= 0)
        return capped(initialDelay, maxDelay);
    const double value = initialDelay * std::pow(multiplier, static_cast<double>(forAttempt));
    // A large power overflows to infinity, and infinity times a zero initialDelay is NaN, which
    // capped would let through.
    if (!std::isfinite(value))
        return maxDelay;
    return capped(value, maxDelay);
}

double ReconnectBackoff::nextDelay()
{
    const double value = delay(attempt);
    // Stops at the maximum, since signed overflow is undefined.
    if (attempt < std::numeric_limits<qint64>::max())
        ++attempt;
    return value;
}

std::vector<double> ReconnectBackoff::schedule(qint64 count) const
{
    std::vector<double> delays;
    for (qint64 n = 0; n < count; ++n)
        delays.push_back(delay(n));
    return delays;
}

size_t qHash(const ReconnectBackoff &backoff, size_t seed)
{
    size_t hash = ValueHash::ofDouble(backoff.initialDelay, seed);
    hash = ValueHash::combine(hash, ValueHash::ofDouble(backoff.multiplier));
    hash = ValueHash::combine(hash, ValueHash::ofDouble(backoff.maxDelay));
    return ValueHash::combine(hash, ::qHash(backoff.attempt));
}

} // namespace quillet
