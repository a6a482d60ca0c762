#pragma once

#include "core/model/music_source.h"
#include "music_sample.h"
#include "script_value.h"

#include <optional>

namespace quillet {

// Reads a player script's answer. Pure: whatever it cannot read becomes no
// sample, a stopped sample, an empty text or a zero; it never throws.
namespace MusicSampleParser {

// Nothing when the answer is not a player answer (not a list, empty, or a
// first item that is not one of the three state words in any letter case).
std::optional<MusicSample> parse(const ScriptValue &answer, MusicSource source);

// The player's duration in milliseconds: Spotify reports milliseconds, the
// other player seconds. Truncated toward zero; 0 when not finite or too large
// for 64 bits.
qint64 durationMs(double reported, MusicSource source);

} // namespace MusicSampleParser
} // namespace quillet
