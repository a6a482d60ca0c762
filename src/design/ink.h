#pragma once

#include "rgba.h"

#include <QLatin1String>
#include <QStringView>

#include <array>

// The markers and nibs people draw with. A stroke stores only the marker's
// token and its width, so this table is what makes a stroke look the same on
// both people's computers.
namespace quillet::DS::Ink {

struct Marker {
    QLatin1String token;
    QLatin1String name;
    Rgba color;

    bool operator==(const Marker &other) const
    {
        return token == other.token && name == other.name && color == other.color;
    }
};

struct Nib {
    QLatin1String name;
    double width = 0;

    bool operator==(const Nib &other) const { return name == other.name && width == other.width; }
};

inline constexpr std::array<Marker, 7> markers = {{
    {QLatin1String("thread"), QLatin1String("thread red"), Rgba::fromHex(0xd9445e)},
    {QLatin1String("sun"), QLatin1String("marigold"), Rgba::fromHex(0xf2b23a)},
    {QLatin1String("sage"), QLatin1String("sage"), Rgba::fromHex(0x5faa74)},
    {QLatin1String("sky"), QLatin1String("sky blue"), Rgba::fromHex(0x4f8fdb)},
    {QLatin1String("lilac"), QLatin1String("lilac"), Rgba::fromHex(0x9c7bdb)},
    {QLatin1String("chalk"), QLatin1String("chalk white"), Rgba::fromHex(0xfbf8f2)},
    {QLatin1String("charcoal"), QLatin1String("charcoal"), Rgba::fromHex(0x2d2824)},
}};

inline constexpr std::array<Nib, 3> nibs = {{
    {QLatin1String("fine"), 3},
    {QLatin1String("marker"), 6},
    {QLatin1String("bold"), 11},
}};

inline constexpr QLatin1String first{"thread"};
inline constexpr double firstNib = 6;
inline constexpr double eraserRadius = 12;
inline constexpr Rgba glassShade = Rgba::black(0.22);
inline constexpr double glassShadeRadius = 0.6;
inline constexpr double streamline = 0.32;
inline constexpr double capDiameter = 22;
inline constexpr double capLift = 1.18;
inline constexpr double caseSpacing = 10;

// The colour of a marker token (exact, case-sensitive); an unknown token, such
// as one written by a newer version, draws in charcoal.
Rgba color(QStringView token);
// Pale inks ("chalk", "sun") need a darker outline to read on light papers.
bool isPale(QStringView token);
// How long a stroke of `length` points takes to draw itself on: 0.4 … 2.6 s.
double drawOnDuration(double length);

size_t qHash(const Marker &marker, size_t seed = 0) noexcept;
size_t qHash(const Nib &nib, size_t seed = 0) noexcept;

} // namespace quillet::DS::Ink
