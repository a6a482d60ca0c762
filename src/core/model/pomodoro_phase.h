#pragma once

#include "wire_enum.h"

namespace quillet {

// The stored phase of the block card.
enum class PomodoroPhase { resting, block, coolDown };

template <>
struct WireEnumTraits<PomodoroPhase> {
    static constexpr std::string_view typeName = "PomodoroPhase";
    static constexpr std::array<std::string_view, 3> rawValues{"resting", "block", "coolDown"};
};

} // namespace quillet
