/*
 * Works out what the block card shows at a moment the caller passes in, and builds the payload
 * each action leaves behind. endsAt turns start and minutes into an end time, and remaining,
 * progress and face all work from it. The functions that make payloads return a new value and
 * leave their argument untouched, so the caller has to keep the result.
 */
#include "pomodoro_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet {
namespace PomodoroRules {

std::optional<Date> endsAt(const PomodoroPayload &payload)
{
    if (payload.phase == PomodoroPhase::resting || !payload.startedAt)
        return std::nullopt;
    // The cast comes before the multiplication, so a huge stored number of minutes cannot overflow
    // 64-bit integers.
    return payload.startedAt->addingSeconds(static_cast<double>(payload.minutes) * 60);
}

double remaining(const PomodoroPayload &payload, Date at)
{
    const auto end = endsAt(payload);
    if (!end)
        return 0;
    return std::max(0.0, end->secondsSince(at));
}

double progress(const PomodoroPayload &payload, Date at)
{
    const auto end = endsAt(payload);
    if (!payload.startedAt || !end)
        return 0;
    const double span = end->secondsSince(*payload.startedAt);
    // Zero or negative minutes count as finished instead of reaching the division; the negated
    // test catches NaN as well.
    if (!(span > 0))
        return 1;
    return std::clamp(at.secondsSince(*payload.startedAt) / span, 0.0, 1.0);
}

PomodoroFace face(const PomodoroPayload &payload, Date at)
{
    const auto end = endsAt(payload);
    if (payload.phase == PomodoroPhase::resting || !end)
        return PomodoroFace::resting;
    if (at < *end)
        return PomodoroFace::running;
    // Only a block rings; a cool-down rests as soon as it ends. A 25-minute block runs until
    // second 1500 and rings until just before second 5100.
    if (payload.phase == PomodoroPhase::block && at.secondsSince(*end) < restsAfterRinging)
        return PomodoroFace::rung;
    return PomodoroFace::resting;
}

bool includes(const PomodoroPayload &payload, PartnerID partner)
{
    if (payload.phase == PomodoroPhase::resting || !payload.startedBy)
        return false;
    // A join stores a time but not who joined; with two partners, a set joinedAt means both take
    // part.
    return partner == *payload.startedBy || payload.joinedAt.has_value();
}

bool isShared(const PomodoroPayload &payload)
{
    return payload.phase != PomodoroPhase::resting && payload.joinedAt.has_value();
}

PomodoroPayload started(qint64 minutes, PartnerID by, Date at)
{
    return PomodoroPayload{std::clamp(minutes, minMinutes, maxMinutes), PomodoroPhase::block, at, by,
                           std::nullopt};
}

PomodoroPayload joined(const PomodoroPayload &payload, PartnerID by, Date at)
{
    if (payload.phase == PomodoroPhase::resting || !payload.startedBy || *payload.startedBy == by ||
        payload.joinedAt)
        return payload;
    PomodoroPayload next = payload;
    next.joinedAt = at;
    return next;
}

PomodoroPayload coolingDown(PartnerID by, Date at)
{
    return PomodoroPayload{coolDownMinutes, PomodoroPhase::coolDown, at, by, std::nullopt};
}

PomodoroPayload rested(const PomodoroPayload &payload)
{
    // A card resting after a block offers that block's length next.
    const qint64 minutes = payload.phase == PomodoroPhase::coolDown ? 25 : payload.minutes;
    return PomodoroPayload{minutes, PomodoroPhase::resting, std::nullopt, std::nullopt, std::nullopt};
}

} // namespace PomodoroRules

namespace PomodoroFormatting {

QString figure(double seconds)
{
    const double up = std::ceil(seconds);
    qint64 whole = 0;
    // Converting NaN or an out-of-range double to an integer is undefined, so those are settled
    // first. 2^63 is one above the largest qint64, hence >=, while -2^63 itself fits, hence the
    // strict <.
    if (std::isnan(up))
        whole = 0;
    else if (up >= 0x1.0p63)
        whole = std::numeric_limits<qint64>::max();
    else if (up < -0x1.0p63)
        whole = std::numeric_limits<qint64>::min();
    else
        whole = static_cast<qint64>(up);
    // Minutes are not split into hours: 3600 gives "60:00".
    const qint64 minutes = whole / 60;
    const qint64 rest = whole % 60;
    return QString::number(minutes) + QLatin1Char(':') +
           QString::asprintf("%02lld", static_cast<long long>(rest));
}

} // namespace PomodoroFormatting
} // namespace quillet
