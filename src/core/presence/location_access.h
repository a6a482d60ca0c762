#pragma once

#include "core/model/wire_enum.h"

namespace quillet {

// The location permission as last told to the location watcher.
enum class LocationAccess { notDetermined, denied, restricted, authorized };

template <> struct WireEnumTraits<LocationAccess> {
    static constexpr std::string_view typeName = "LocationAccess";
    static constexpr std::array<std::string_view, 4> rawValues{"notDetermined", "denied", "restricted",
                                                               "authorized"};
};

} // namespace quillet
