#pragma once

#include "rgba.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

// The palette of note papers, its lookups and named paper colours. Unknown
// identifiers never fail: they shade blush (and cycle back to butter), so a
// paper written by a newer version still draws.
namespace quillet::Paper {

inline constexpr std::array<QLatin1String, 6> ids = {QLatin1String("butter"), QLatin1String("blush"),
                                                     QLatin1String("sage"),   QLatin1String("sky"),
                                                     QLatin1String("lilac"),  QLatin1String("oat")};

inline constexpr std::array<std::pair<QLatin1String, std::uint32_t>, 6> paperHex = {{
    {QLatin1String("butter"), 0xf7dfa6},
    {QLatin1String("blush"), 0xf4bfcb},
    {QLatin1String("sage"), 0xc9deb8},
    {QLatin1String("sky"), 0xafcdea},
    {QLatin1String("lilac"), 0xd3c6e6},
    {QLatin1String("oat"), 0xe7d9c3},
}};

inline constexpr Rgba paperWhite = Rgba::fromHex(0xfffdf8);
inline constexpr Rgba tabShade = Rgba::fromHex(0xf3ecdf);
inline constexpr Rgba sunYellow = Rgba::fromHex(0xf7dfa6);
inline constexpr Rgba rainBlue = Rgba::fromHex(0xafcdea);
inline constexpr Rgba cream = Rgba::fromHex(0xfaf3e3);
inline constexpr Rgba creamEdge = Rgba::fromHex(0xe8dcc2);

// The text colours the note editor offers, in order.
inline constexpr std::array<QLatin1String, 6> textColorHexes = {
    QLatin1String("#2f2a26"), QLatin1String("#c94a66"), QLatin1String("#c9781f"),
    QLatin1String("#3f7d4e"), QLatin1String("#2f6f9b"), QLatin1String("#7a4d9c")};
inline constexpr std::array<Rgba, 6> textColors = {Rgba::fromHex(0x2f2a26), Rgba::fromHex(0xc94a66),
                                                   Rgba::fromHex(0xc9781f), Rgba::fromHex(0x3f7d4e),
                                                   Rgba::fromHex(0x2f6f9b), Rgba::fromHex(0x7a4d9c)};

// The note text colour for a colour from outside (pasted styled text): of the
// five beside the default ink, the one nearest in hue (Oklab), as its hex
// text. Nothing (the default ink) for greys, black and white and see-through
// colours. The composer page applies the same rule to what is pasted into it.
std::optional<QString> nearestTextColor(const Rgba &colour);

// The fold shading of a paper, from the top-leading to the bottom-trailing corner.
struct FoldGradient {
    Rgba topLeading;
    Rgba bottomTrailing;

    bool operator==(const FoldGradient &) const = default;
};

Rgba color(QStringView id);
// The paper colour at opacity 0.7.
Rgba edge(QStringView id);
// "#rrggbb" in lower case.
QString hex(QStringView id);
QString next(QStringView id);
FoldGradient foldGradient(QStringView id);

} // namespace quillet::Paper
