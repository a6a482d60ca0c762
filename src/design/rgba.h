#pragma once

#include <cstdint>

namespace quillet {

// An sRGB colour with straight (not premultiplied) opacity, every component in
// 0…1. Tokens are built from these at compile time so they can be checked
// without a display; the Qt layer turns them into QColor where it paints.
struct Rgba {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    // 0xRRGGBB in the low 24 bits; the top 8 bits are ignored.
    static constexpr Rgba fromHex(std::uint32_t hex)
    {
        return {double((hex >> 16) & 0xffU) / 255.0, double((hex >> 8) & 0xffU) / 255.0,
                double(hex & 0xffU) / 255.0, 1.0};
    }
    static constexpr Rgba fromHex(std::uint32_t hex, double opacity)
    {
        return fromHex(hex).withAlpha(opacity);
    }
    static constexpr Rgba white(double opacity = 1) { return {1, 1, 1, opacity}; }
    static constexpr Rgba black(double opacity = 1) { return {0, 0, 0, opacity}; }

    constexpr Rgba withAlpha(double opacity) const { return {r, g, b, opacity}; }

    bool operator==(const Rgba &) const = default;
};

} // namespace quillet
