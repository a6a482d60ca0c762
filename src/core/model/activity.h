#pragma once

#include "wire_enum.h"

namespace quillet {

// What a person is doing, as told to the other person.
enum class Activity { idle, editing };

template <>
struct WireEnumTraits<Activity> {
    static constexpr std::string_view typeName = "Activity";
    static constexpr std::array<std::string_view, 2> rawValues{"idle", "editing"};
};

} // namespace quillet
