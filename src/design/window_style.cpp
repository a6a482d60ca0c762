/*
 * Turns a window design's finish and background names into colours and lookups. A finish selects
 * three colours of its own, to which palette adds the two shared ones before frame drawing
 * receives them. Finish names are read back by comparing against the names written out, and
 * designs are found by scanning the constant list for a background. Equality and hashing both walk
 * the fields of a design, so the two have to change together.
 */
#include "window_style.h"

#include <QHash>

namespace quillet::DS::Window {

namespace {

// These fill slots 3 and 4 of palette's result, after the three colours from ownHex.
constexpr std::array<std::uint32_t, 2> sharedHex = {0xffddb8, 0x3e342b};

constexpr std::array<std::uint32_t, 3> ownHex(Finish finish)
{
    switch (finish) {
    case Finish::cream:
        return {0xf4ede2, 0xc9b9a3, 0xc9a46c};
    case Finish::sage:
        return {0xaab8a2, 0x6d7c66, 0xcba66e};
    case Finish::oak:
        return {0xc99d68, 0x7a4e2d, 0x2f2a26};
    case Finish::blush:
        return {0xeed5d0, 0xba918b, 0xd8b67c};
    }
    // Reached only by a value outside the enum; it repeats cream's colours, matching toString's
    // fallback name.
    return {0xf4ede2, 0xc9b9a3, 0xc9a46c};
}

} // namespace

QString toString(Finish finish)
{
    switch (finish) {
    case Finish::cream:
        return QStringLiteral("cream");
    case Finish::sage:
        return QStringLiteral("sage");
    case Finish::oak:
        return QStringLiteral("oak");
    case Finish::blush:
        return QStringLiteral("blush");
    }
    return QStringLiteral("cream");
}

std::optional<Finish> finishFromString(QStringView raw)
{
    // Searching through toString keeps one spelling for both directions, so a finish left out of
    // allFinishes would be written but never read back.
    for (Finish finish : allFinishes) {
        if (raw == toString(finish))
            return finish;
    }
    return std::nullopt;
}

std::array<Rgba, 5> palette(Finish finish)
{
    const auto own = ownHex(finish);
    return {Rgba::fromHex(own[0]), Rgba::fromHex(own[1]), Rgba::fromHex(own[2]), Rgba::fromHex(sharedHex[0]),
            Rgba::fromHex(sharedHex[1])};
}

float material(Finish finish)
{
    return finish == Finish::oak ? 1.0f : 0.0f;
}

bool Style::operator==(const Style &other) const
{
    // Doubles are compared exactly, which suits copies of the constants but not recomputed
    // measures.
    return id == other.id && name == other.name && background == other.background &&
           frameSide == other.frameSide && frameTop == other.frameTop && frameBottom == other.frameBottom &&
           stile == other.stile && topRail == other.topRail && bottomRail == other.bottomRail &&
           meetingStile == other.meetingStile && bar == other.bar && rows == other.rows &&
           columns == other.columns && ovolo == other.ovolo && finish == other.finish &&
           focus == other.focus && warmth == other.warmth && fade == other.fade && halation == other.halation;
}

const Style &Style::forBackground(QStringView background)
{
    // No design lists "lilac" as its background, so the loop below could not find it. Index 3 is
    // blush, which ties this line to the order of Style::all.
    if (background == QLatin1String("lilac"))
        return all[3];
    for (const Style &style : all) {
        if (background == style.background)
            return style;
    }
    return house;
}

size_t qHash(const Style &style, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, style.id);
    seed = combine(seed, style.name);
    seed = combine(seed, style.background);
    // The order of combination is part of the result; designs that compare equal feed the same
    // values in the same order.
    for (double value : {style.frameSide, style.frameTop, style.frameBottom, style.stile, style.topRail,
                         style.bottomRail, style.meetingStile, style.bar})
        seed = combine(seed, value);
    for (double row : style.rows)
        seed = combine(seed, row);
    seed = combine(seed, style.columns);
    seed = combine(seed, style.ovolo);
    seed = combine(seed, toString(style.finish));
    for (double value : {style.focus, style.warmth, style.fade, style.halation})
        seed = combine(seed, value);
    return seed;
}

} // namespace quillet::DS::Window
