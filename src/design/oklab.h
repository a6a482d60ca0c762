#pragma once

#include "rgba.h"

namespace quillet {

// A colour in the Oklab perceptual space (lightness L, chroma axes a and b).
struct Oklab {
    double L = 0;
    double a = 0;
    double b = 0;
    double alpha = 1;

    static Oklab fromRgba(const Rgba &colour);
    Rgba toRgba() const;

    bool operator==(const Oklab &) const = default;
};

// `from` moved `fraction` of the way toward `to` in Oklab, so equal steps look
// equal; the one colour mix every view uses. Opacity is mixed linearly; the
// result is clamped into the sRGB gamut.
Rgba mixPerceptual(const Rgba &from, const Rgba &to, double fraction);

} // namespace quillet
