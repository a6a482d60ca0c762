#pragma once

#include "wire_enum.h"

namespace quillet {

// Which of the two people of a board.
enum class PartnerID { a, b };

template <>
struct WireEnumTraits<PartnerID> {
    static constexpr std::string_view typeName = "PartnerID";
    static constexpr std::array<std::string_view, 2> rawValues{"a", "b"};
};

constexpr PartnerID other(PartnerID partner)
{
    return partner == PartnerID::a ? PartnerID::b : PartnerID::a;
}

} // namespace quillet
