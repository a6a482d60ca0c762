#pragma once

#include "core/model/wire_enum.h"

namespace quillet {

// How coarsely a person's shared position is rounded before it leaves the computer.
enum class HerePrecision { neighbourhood, block };

template <> struct WireEnumTraits<HerePrecision> {
    static constexpr std::string_view typeName = "HerePrecision";
    static constexpr std::array<std::string_view, 2> rawValues{"neighbourhood", "block"};
};

// Decimals kept of a coordinate: 2 (0.01°, about 1.1 km) or 3 (0.001°).
constexpr int decimals(HerePrecision precision)
{
    return precision == HerePrecision::neighbourhood ? 2 : 3;
}

// A coordinate rounded to decimals(precision) decimals, halves away from zero.
// (Named apart from the C library's round, which it would otherwise hide.)
double roundCoordinate(HerePrecision precision, double value);

} // namespace quillet
