#pragma once

#include "core/model/wire_enum.h"

namespace quillet {

// The state of a person's calendar link, as the room reports it.
enum class CalendarStatus { notConnected, pending, connected, failed };

template <> struct WireEnumTraits<CalendarStatus> {
    static constexpr std::string_view typeName = "CalendarStatus";
    static constexpr std::array<std::string_view, 4> rawValues{"notConnected", "pending", "connected",
                                                               "failed"};
};

} // namespace quillet
