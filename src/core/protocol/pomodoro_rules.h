#pragma once

#include "core/model/partner_id.h"
#include "core/model/pomodoro_payload.h"
#include "core/support/date.h"

#include <QString>

#include <array>
#include <optional>

namespace quillet {

// What the block card shows.
enum class PomodoroFace { resting, running, rung };

// The block card's rules: what a payload shows at a time, and the payload each
// action makes. Both computers draw the same face from the same payload at the same
// moment, so nothing here reads a clock.
namespace PomodoroRules {

inline constexpr std::array<qint64, 2> quickPicks{25, 60};
inline constexpr qint64 minMinutes = 1;
inline constexpr qint64 maxMinutes = 180;
inline constexpr qint64 coolDownMinutes = 15;
// How long a finished block rings before the card rests, in seconds.
inline constexpr double restsAfterRinging = 3600;

// When the running phase ends; nothing while resting or without a start.
// Stored minutes are taken as they are: zero or fewer end at or before the
// start.
std::optional<Date> endsAt(const PomodoroPayload &payload);
// Seconds left, never negative.
double remaining(const PomodoroPayload &payload, Date at);
// The part of the running phase gone by, 0…1.
double progress(const PomodoroPayload &payload, Date at);
PomodoroFace face(const PomodoroPayload &payload, Date at);
// Whether the person takes part in the running phase.
bool includes(const PomodoroPayload &payload, PartnerID partner);
// Whether the other person has joined the running phase.
bool isShared(const PomodoroPayload &payload);

// A new block, whatever the card held; minutes limited to 1…180.
PomodoroPayload started(qint64 minutes, PartnerID by, Date at);
// The payload with `by` joined, when the phase runs, was started by the other
// person and nobody has joined yet; otherwise unchanged.
PomodoroPayload joined(const PomodoroPayload &payload, PartnerID by, Date at);
// A new cool-down of 15 minutes, whatever the card held.
PomodoroPayload coolingDown(PartnerID by, Date at);
// The resting card; 25 minutes after a cool-down, the block's length otherwise.
PomodoroPayload rested(const PomodoroPayload &payload);

} // namespace PomodoroRules

namespace PomodoroFormatting {

// Time left as minutes:seconds, seconds rounded up ("24:59" for 1499). A
// value that is not a number reads "0:00"; one too large for whole seconds is
// held at the largest.
QString figure(double seconds);

} // namespace PomodoroFormatting
} // namespace quillet
