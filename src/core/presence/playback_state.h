#pragma once

#include "core/model/wire_enum.h"

namespace quillet {

// What a player is doing, by the words its script answers with.
enum class PlaybackState { playing, paused, stopped };

template <> struct WireEnumTraits<PlaybackState> {
    static constexpr std::string_view typeName = "PlaybackState";
    static constexpr std::array<std::string_view, 3> rawValues{"playing", "paused", "stopped"};
};

} // namespace quillet
