#pragma once

#include "core/model/board.h"
#include "core/support/date.h"

#include <QUuid>

#include <optional>

namespace quillet {

// The board shown before a computer is paired, and again after its person
// leaves a board: both now-playing records and a countdown "until we meet
// again". A pure function of the time, so every computer builds the same items
// with the same ids.
namespace LocalBoard {

extern const QUuid slotA;
extern const QUuid slotB;
extern const QUuid countdown;

inline constexpr double defaultCountdownSeconds = 14 * 24 * 3600;
inline const QString countdownLabel = QStringLiteral("until we meet again");

// `target` is used as given (not rounded); without one the countdown ends 14
// days after the unrounded `now`. Item and board times are `now` at a whole
// millisecond.
Board starter(Date now, std::optional<Date> target = std::nullopt);

} // namespace LocalBoard
} // namespace quillet
