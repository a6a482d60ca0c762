#pragma once

#include "core/support/date.h"

#include <optional>

namespace quillet {

// One position report from the system.
struct LocationFix {
    double lat = 0;
    double lon = 0;
    std::optional<double> accuracy; // horizontal radius in metres; absent when not known
    Date at;                        // when the fix was taken

    friend bool operator==(const LocationFix &, const LocationFix &) = default;
};

} // namespace quillet
