#pragma once

#include "core/support/date.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>

namespace quillet {

// The time left until a countdown's target, in whole units. The fraction of
// the current second is dropped, so 0.4 s left is not yet arrived.
struct CountdownParts {
    qint64 days = 0;
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
    qint64 totalSeconds = 0;
    bool hasArrived = false;

    friend bool operator==(const CountdownParts &, const CountdownParts &) = default;
};

size_t qHash(const CountdownParts &parts, size_t seed = 0);

// Splits and writes the time left until a countdown's target, and answers the
// two thresholds the countdown's look depends on. Reads no clock.
namespace CountdownFormatter {

inline constexpr qint64 warmThresholdSeconds = 172800;
inline constexpr qint64 finalPulseSeconds = 10;
// "she's here ♥"
QString arrivedText();

// A target at or before now (or a time left that is not a number) has
// arrived. A time left too large for whole seconds in 64 bits is held at the
// largest count instead of overflowing.
CountdownParts parts(Date target, Date now);
QString text(const CountdownParts &parts);
QString text(Date target, Date now);
// Under 48 hours left, not arrived.
bool isWarm(const CountdownParts &parts);
// 10 seconds or less left, not arrived.
bool isFinalStretch(const CountdownParts &parts);

} // namespace CountdownFormatter
} // namespace quillet
