#pragma once

#include "core/model/wire_enum.h"

#include <QtGlobal>

namespace quillet {

// The coarse kind of sky a weather code shows: which of seven pictures the
// widgets draw. Derived from the weather, never stored in it.
enum class Sky { clear, cloud, rain, night, fog, snow, storm };

template <> struct WireEnumTraits<Sky> {
    static constexpr std::string_view typeName = "Sky";
    static constexpr std::array<std::string_view, 7> rawValues{"clear", "cloud", "rain", "night",
                                                               "fog",   "snow",  "storm"};
};

// The sky of a WMO weather code. Codes are looked up exactly; anything not
// listed (drizzle, rain, showers, unused or out-of-range codes) is rain. Only
// a clear sky tells day from night.
constexpr Sky skyFor(qint64 code, bool isDay)
{
    switch (code) {
    case 0:
    case 1:
        return isDay ? Sky::clear : Sky::night;
    case 2:
    case 3:
        return Sky::cloud;
    case 45:
    case 48:
        return Sky::fog;
    case 71:
    case 73:
    case 75:
    case 77:
    case 85:
    case 86:
        return Sky::snow;
    case 95:
    case 96:
    case 99:
        return Sky::storm;
    default:
        return Sky::rain;
    }
}

} // namespace quillet
