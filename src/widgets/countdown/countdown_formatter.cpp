/*
 * Turns the distance between two dates into day, hour, minute and second counts, writes them as
 * text and tests them against thresholds. The date overload of text goes through parts, so arrival
 * is decided in one place and the other functions read its flag.
 */
#include "countdown_formatter.h"

#include <QHashFunctions>

#include <cmath>
#include <limits>

namespace quillet {

size_t qHash(const CountdownParts &parts, size_t seed)
{
    return qHashMulti(seed, parts.days, parts.hours, parts.minutes, parts.seconds, parts.totalSeconds,
                      parts.hasArrived);
}

namespace CountdownFormatter {
namespace {

QString pad(qint64 value)
{
    return value > 9 ? QString::number(value) : QStringLiteral("0") + QString::number(value);
}

// Whole seconds of a positive interval; 2^63 and beyond (infinity included)
// saturate, since the conversion would be undefined there.
qint64 wholeSeconds(double remaining)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    const double floored = std::floor(remaining);
    if (floored >= limit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(floored);
}

} // namespace

QString arrivedText()
{
    return QStringLiteral("she's here \u2665");
}

CountdownParts parts(Date target, Date now)
{
    const double remaining = target.secondsSince(now);
    // Negated so that NaN, which fails every comparison, takes this branch too.
    if (!(remaining > 0))
        return {0, 0, 0, 0, 0, true};
    const qint64 s = wholeSeconds(remaining);
    // 93784 s gives 1 day with 7384 s over, then 2 hours with 184 s over, then 3 minutes and 4
    // seconds.
    return {s / 86400, (s % 86400) / 3600, (s % 3600) / 60, s % 60, s, false};
}

QString text(const CountdownParts &parts)
{
    if (parts.hasArrived)
        return arrivedText();
    return QString::number(parts.days) + QStringLiteral("d ") + pad(parts.hours) + QStringLiteral("h ") +
           pad(parts.minutes) + QStringLiteral("m ") + pad(parts.seconds) + QStringLiteral("s");
}

QString text(Date target, Date now)
{
    return text(parts(target, now));
}

bool isWarm(const CountdownParts &parts)
{
    // Arrived parts hold 0 total seconds, which would pass this test without the flag.
    return !parts.hasArrived && parts.totalSeconds < warmThresholdSeconds;
}

bool isFinalStretch(const CountdownParts &parts)
{
    return !parts.hasArrived && parts.totalSeconds <= finalPulseSeconds;
}

} // namespace CountdownFormatter
} // namespace quillet
