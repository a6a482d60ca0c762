#pragma once

#include "core/model/wire_enum.h"

namespace quillet {

// This computer's location-sharing state, carried inside the presence.
enum class LocationSharing { closed, asking, denied, sharing };

template <> struct WireEnumTraits<LocationSharing> {
    static constexpr std::string_view typeName = "LocationSharing";
    static constexpr std::array<std::string_view, 4> rawValues{"closed", "asking", "denied", "sharing"};
};

} // namespace quillet
