/*
 * Looks papers up by identifier in small fixed tables and derives their edge, fold and hex forms
 * from the one stored value. hexValue() holds the fallback that color() and hex() share, so they
 * agree on unknown identifiers.
 */
#include "paper.h"

#include "oklab.h"

#include <cmath>
#include <numbers>

namespace quillet::Paper {

namespace {

constexpr std::uint32_t blushHex = 0xf4bfcb;

std::uint32_t hexValue(QStringView id)
{
    for (const auto &[key, value] : paperHex) {
        if (id == key)
            return value;
    }
    return blushHex;
}

} // namespace

Rgba color(QStringView id)
{
    return Rgba::fromHex(hexValue(id));
}

Rgba edge(QStringView id)
{
    return color(id).withAlpha(0.7);
}

QString hex(QStringView id)
{
    return QStringLiteral("#%1").arg(hexValue(id), 6, 16, QLatin1Char('0'));
}

std::optional<QString> nearestTextColor(const Rgba &colour)
{
    // Below this chroma a colour reads as grey.
    constexpr double greyChroma = 0.04;
    if (colour.a < 0.5)
        return std::nullopt;
    const Oklab lab = Oklab::fromRgba(colour);
    if (std::hypot(lab.a, lab.b) < greyChroma)
        return std::nullopt;
    const auto hueOf = [](const Oklab &each) { return std::atan2(each.b, each.a); };
    const auto apart = [](double x, double y) {
        // Wraps the difference around the circle: hues 3.1 and -3.1 are about 0.08 apart, not 6.2.
        return std::abs(std::remainder(x - y, 2 * std::numbers::pi));
    };
    const double hue = hueOf(lab);
    // Index 0 is the default ink and is never a candidate. The winning index is found in
    // textColors but read from textColorHexes, so both must keep the same order.
    std::size_t best = 1;
    for (std::size_t i = 2; i < textColors.size(); ++i)
        if (apart(hue, hueOf(Oklab::fromRgba(textColors[i]))) <
            apart(hue, hueOf(Oklab::fromRgba(textColors[best]))))
            best = i;
    return QString(textColorHexes[best]);
}

QString next(QStringView id)
{
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The modulo wraps the last paper to the first: index 5 gives 6 % 6 = 0.
        if (id == ids[i])
            return QString(ids[(i + 1) % ids.size()]);
    }
    return QString(ids.front());
}

FoldGradient foldGradient(QStringView id)
{
    const Rgba paper = color(id);
    return {mixPerceptual(paper, Rgba::black(), 0.16), mixPerceptual(paper, Rgba::white(), 0.10)};
}

} // namespace quillet::Paper
