#pragma once

#include "rgba.h"

namespace quillet {

// A drop shadow: colour, blur radius and offset, all in points. The blur radius
// is read the way CSS reads one: the Gaussian's deviation is half of it.
struct Shadow {
    Rgba color;
    double radius = 0;
    double x = 0;
    double y = 0;

    bool operator==(const Shadow &) const = default;
};

} // namespace quillet
