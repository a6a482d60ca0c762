/*
 * Converts between gamma-encoded sRGB and Oklab through linear light, and mixes colours there.
 * fromRgba() linearises, applies a matrix, takes cube roots and applies a second matrix; toRgba()
 * undoes those steps in reverse, so the two sets of coefficients must stay matched.
 */
#include "oklab.h"

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

double toLinear(double c)
{
    // The curve is linear near black and a power above it: 0.5 becomes about 0.214.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double toGamma(double c)
{
    // A mix can land outside the sRGB gamut; clamping first also keeps negative values away from
    // the power.
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

} // namespace

Oklab Oklab::fromRgba(const Rgba &colour)
{
    const double r = toLinear(colour.r), g = toLinear(colour.g), b = toLinear(colour.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s, colour.a};
}

Rgba Oklab::toRgba() const
{
    const double l = std::pow(L + 0.3963377774 * a + 0.2158037573 * b, 3);
    const double m = std::pow(L - 0.1055613458 * a - 0.0638541728 * b, 3);
    const double s = std::pow(L - 0.0894841775 * a - 1.2914855480 * b, 3);
    return {toGamma(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
            toGamma(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
            toGamma(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), std::clamp(alpha, 0.0, 1.0)};
}

Rgba mixPerceptual(const Rgba &from, const Rgba &to, double fraction)
{
    // NaN would pass straight through the clamp. Infinities are caught too, so even positive
    // infinity yields `from`, not `to`.
    if (!std::isfinite(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // The ends are the colours themselves, free of round-trip error.
    if (fraction == 0)
        return from;
    if (fraction == 1)
        return to;
    const Oklab a = Oklab::fromRgba(from);
    const Oklab b = Oklab::fromRgba(to);
    // Alpha is mixed apart from the colour, so a transparent end still pulls the hue.
    const auto lerp = [fraction](double x, double y) { return x + (y - x) * fraction; };
    return Oklab{lerp(a.L, b.L), lerp(a.a, b.a), lerp(a.b, b.b), lerp(a.alpha, b.alpha)}.toRgba();
}

} // namespace quillet
