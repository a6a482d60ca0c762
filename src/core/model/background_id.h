/*
 * Gives each background colour its wire text; the strings stand in the same order as the
 * enumerators they belong to.
 */
#pragma once

#include "wire_enum.h"

namespace quillet {

// The board's background colour.
enum class BackgroundID { butter, blush, sage, sky, lilac, oat };

template <>
struct WireEnumTraits<BackgroundID> {
    static constexpr std::string_view typeName = "BackgroundID";
    static constexpr std::array<std::string_view, 6> rawValues{"butter", "blush", "sage", "sky", "lilac", "oat"};
};

} // namespace quillet
