#pragma once

#include "wire_enum.h"

namespace quillet {

// The unit in which the clocks card shows temperatures.
enum class TemperatureUnit { celsius, fahrenheit };

template <>
struct WireEnumTraits<TemperatureUnit> {
    static constexpr std::string_view typeName = "TemperatureUnit";
    static constexpr std::array<std::string_view, 2> rawValues{"c", "f"};
};

} // namespace quillet
