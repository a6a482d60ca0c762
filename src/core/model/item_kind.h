#pragma once

#include "wire_enum.h"

namespace quillet {

// The kinds of board item. The order matters: it indexes the per-kind size
// table and is the order in which kinds are listed everywhere.
enum class ItemKind {
    note,
    photo,
    countdown,
    nowPlayingSlot,
    location,
    timezones,
    calendar,
    pomodoro,
    sticker,
    doodle,
    carousel,
};

template <>
struct WireEnumTraits<ItemKind> {
    static constexpr std::string_view typeName = "ItemKind";
    static constexpr std::array<std::string_view, 11> rawValues{
        "note",     "photo",    "countdown", "nowPlayingSlot", "location", "timezones",
        "calendar", "pomodoro", "sticker",   "doodle",         "carousel"};
};

} // namespace quillet
