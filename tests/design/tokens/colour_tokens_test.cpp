/*
 * Pins the colours, sizes, timings and elevation values of the design, along with the colour
 * mixing that some of them are derived from. Most tests walk a table of cases and compare colours
 * as text, directly through describe or through hexOf when a mix has left channels between whole
 * steps. Lookups by name are tried with known, unknown, empty and wrongly capitalised ids. The
 * fallback depends on the lookup: Paper::next gives butter, the paper colours give blush and the
 * background presets give oat.
 */
#include "token_test_support.h"

#include "design/background_preset.h"
#include "design/elevation.h"
#include "design/oklab.h"
#include "design/paper.h"
#include "design/shell.h"
#include "design/tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quillet;

// The channels come from the low three bytes: 0xc9, 0x4a and 0x66 are 201, 74 and 102, each
// divided by 255. The top byte must not be taken for opacity, so alpha stays 1 whatever it holds.
TEST(ColorHex, ReadsLow24BitsAndIgnoresTopByte)
{
    const Rgba thread = Rgba::fromHex(0xc94a66);
    EXPECT_DOUBLE_EQ(thread.r, 201.0 / 255.0);
    EXPECT_DOUBLE_EQ(thread.g, 74.0 / 255.0);
    EXPECT_DOUBLE_EQ(thread.b, 102.0 / 255.0);
    EXPECT_EQ(thread.a, 1.0);
    EXPECT_EQ(thread, DS::thread);
    for (std::uint32_t top : {0x01000000U, 0x80000000U, 0xff000000U})
        EXPECT_EQ(Rgba::fromHex(top | 0xc94a66U), DS::thread) << std::hex << top;
}

TEST(ColourTokens, HaveTheirExactValues)
{
    struct Case {
        const char *name;
        Rgba value;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"ink", DS::ink, "#2b2622"},
        {"inkMuted", DS::inkMuted, "#7a7168"},
        {"thread", DS::thread, "#c94a66"},
        {"threadSoft", DS::threadSoft, "#f7e3e8"},
        {"taupe", DS::taupe, "#b9ac9c"},
        {"pegBrass0", DS::pegBrass[0], "#f1d9a4"},
        {"pegBrass1", DS::pegBrass[1], "#c59a57"},
        {"pegBrass2", DS::pegBrass[2], "#8c6a35"},
        {"Draft.stitch", DS::Draft::stitch, "#c94a66@0.9"},
        {"Selection.halo", DS::Selection::halo, "#c94a66@0.55"},
        {"Elevation.contactColor", DS::Elevation::contactColor, "#000000@0.16"},
        {"Elevation.heldAmbientColor", DS::Elevation::heldAmbientColor, "#000000@0.17"},
        {"Shell.wellShadow", DS::Shell::wellShadow, "#000000@0.1"},
        {"Window.waitingSkyTop", DS::Window::waitingSkyTop, "#a9bfd9"},
        {"Window.waitingSkyBottom", DS::Window::waitingSkyBottom, "#e3e2dc"},
        {"Window.captionInk", DS::Window::captionInk, "#fffdf8@0.94"},
        {"Window.captionShadow", DS::Window::captionShadow, "#1e1a2d@0.45"},
        {"Window.curtainInk", DS::Window::curtainInk, "#7a6e60"},
        {"Window.linen0", DS::Window::linen[0], "#f4eee4"},
        {"Window.linen1", DS::Window::linen[1], "#dcd1c2"},
        {"Window.linen2", DS::Window::linen[2], "#ffddb8"},
        {"Wax.dotColor", DS::Wax::dotColor, "#c94a66"},
        {"Photo.dateStamp", DS::Photo::dateStamp, "#ff8f3a"},
        {"Carousel.dateInk", DS::Carousel::dateInk, "#ffffff"},
        {"Carousel.dateShade", DS::Carousel::dateShade, "#000000@0.45"},
        {"Glass.cream", DS::Glass::cream, "#fff2eb"},
        {"Glass.accent", DS::Glass::accent, "#c94a66"},
        {"Glass.ink", DS::Glass::ink, "#3a302a"},
        {"Glass.inkMuted", DS::Glass::inkMuted, "#7a6b61"},
        {"Glass.rimTop", DS::Glass::rimTop, "#ffffff@0.85"},
        {"Glass.rimBottom", DS::Glass::rimBottom, "#ffffff@0.25"},
        {"Glass.shadow", DS::Glass::shadow, "#4a2f2f@0.16"},
        {"Paper.paperWhite", Paper::paperWhite, "#fffdf8"},
        {"Paper.tabShade", Paper::tabShade, "#f3ecdf"},
        {"Paper.sunYellow", Paper::sunYellow, "#f7dfa6"},
        {"Paper.rainBlue", Paper::rainBlue, "#afcdea"},
        {"Paper.cream", Paper::cream, "#faf3e3"},
        {"Paper.creamEdge", Paper::creamEdge, "#e8dcc2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(c.value), QString::fromLatin1(c.expected)) << c.name;

    // Given as fractions because they are not multiples of 1/255.
    EXPECT_EQ(DS::Room::daylight, (Rgba{1, 0.996, 0.985, 1}));
    // For example, 0.895 * 255 is 228.225, so a hex text could not hold this value exactly and the
    // channels are compared as numbers.
    EXPECT_EQ(DS::Room::lamplight, (Rgba{0.95, 0.895, 0.82, 1}));
}

// The position in the palette matters as well as the colour, so entries are compared index by
// index; reordering them fails even when the set of colours is unchanged.
TEST(ColourTokens, SkyPaletteKeepsItsOrder)
{
    const char *expected[] = {"#1e2244", "#2c2f55", "#5a4a62", "#2b2622", "#232846", "#5c6190",
                              "#ffb866", "#ffe6c2", "#f6efd9", "#fbf7ef", "#8d939f", "#dad8d2"};
    // Stops the test on a size mismatch, since the loop below indexes the palette with fixed
    // positions 0 to 11.
    ASSERT_EQ(DS::Window::skyPalette.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(describe(DS::Window::skyPalette[i]), QString::fromLatin1(expected[i])) << i;
}

TEST(ScalarTokens, DerivedValuesComeOutRight)
{
    EXPECT_NEAR(DS::NoteFace::lineSpacing, 2.1, 1e-12);
    EXPECT_NEAR(DS::labelTracking, 1.76, 1e-12);
    // The advance is 0.6 of the size here, 20 * 0.6 = 12, and the kerning below is 0.16 of it, 20
    // * 0.16 = 3.2.
    EXPECT_DOUBLE_EQ(DS::digitAdvance(20), 12);
    EXPECT_NEAR(DS::labelKerning(20), 3.2, 1e-12);
    EXPECT_EQ(DS::TrayIcon::box, 40);
    // One twelfth of a second, that is, twelve steps a second. The literal is cut off after ten
    // digits, hence the wider tolerance than for the other derived values.
    EXPECT_NEAR(DS::Motion::ambientInterval, 0.0833333333, 1e-9);
    EXPECT_EQ(DS::Draft::dash, (std::array<double, 2>{9, 6}));
    EXPECT_EQ(DS::Shell::swatchSize, QSizeF(30, 24));

    const QString family(DS::NoteFace::cssFontFamily);
    // Length, start and end are checked together, so a change in the middle of the font list that
    // alters its length is noticed too. The quotes around Gaegu count towards the 77.
    EXPECT_EQ(family.size(), 77);
    EXPECT_TRUE(family.startsWith(QStringLiteral("\"Gaegu\", ui-rounded, ")));
    EXPECT_TRUE(family.endsWith(QStringLiteral(", system-ui, sans-serif")));
}

TEST(MotionTokens, CurvesAndTimings)
{
    struct Case {
        const char *name;
        Spring spring;
        double response;
        double damping;
    };
    // Each row gives the response first and the damping second, the same order in which Spring is
    // built below.
    for (const Case &c : std::vector<Case>{{"arrival", DS::Motion::arrival, 0.45, 0.7},
                                           {"tick", DS::Motion::tick, 0.3, 0.85},
                                           {"springBack", DS::Motion::springBack, 0.35, 0.75},
                                           {"zoom", DS::Motion::zoom, 0.5, 0.8},
                                           {"chromePop", DS::Motion::chromePop, 0.34, 0.68},
                                           {"refusal", DS::Motion::refusal, 0.25, 0.35},
                                           {"lift", DS::Motion::lift, 0.22, 0.72},
                                           {"fly", DS::Motion::fly, 0.42, 0.84},
                                           {"goHome", DS::Motion::goHome, 0.3, 0.86},
                                           {"Glass.appear", DS::Glass::appear, 0.42, 0.78}}) {
        EXPECT_EQ(c.spring, (Spring{c.response, c.damping})) << c.name;
    }
    EXPECT_EQ(DS::Motion::hover, (Ease{EaseCurve::easeOut, 0.15}));
    EXPECT_EQ(DS::Motion::noteFall, (Ease{EaseCurve::easeIn, 0.85}));
    EXPECT_EQ(DS::Motion::backgroundCrossfade, (Ease{EaseCurve::easeInOut, 1.2}));
    EXPECT_EQ(DS::Carousel::turn, (Ease{EaseCurve::easeInOut, 1.4}));
    // The duration is available both inside the ease and as a constant of its own; the two must
    // stay equal, at 0.85.
    EXPECT_EQ(DS::Motion::noteFall.duration, DS::Motion::noteFallDuration);
}

namespace {

// Rounds each channel to the nearest 1/255 so that a mixed colour, which usually falls between two
// steps, can be compared with a hex text. Alpha is passed on unrounded.
QString hexOf(const Rgba &c)
{
    Rgba rounded{std::round(c.r * 255) / 255, std::round(c.g * 255) / 255, std::round(c.b * 255) / 255, c.a};
    return describe(rounded);
}

} // namespace

// Each colour is converted to Oklab, compared with its reference, and converted back. The return
// trip has the tighter tolerance, 1e-6 against 1e-4, because it tests the two conversions against
// each other and not against rounded reference figures.
TEST(Oklab, MatchesPublishedReferenceValues)
{
    struct Case {
        Rgba colour;
        double L, a, b;
    };
    // White and black fix the two ends of L with no colour in a or b; the pure primaries then
    // exercise each input channel by itself.
    for (const Case &c : std::vector<Case>{{Rgba::white(), 1.0, 0.0, 0.0},
                                           {Rgba::black(), 0.0, 0.0, 0.0},
                                           {Rgba{1, 0, 0, 1}, 0.6279554, 0.2248631, 0.1258463},
                                           {Rgba{0, 1, 0, 1}, 0.8664396, -0.2338876, 0.1794985},
                                           {Rgba{0, 0, 1, 1}, 0.4520137, -0.0324570, -0.3115281}}) {
        const Oklab lab = Oklab::fromRgba(c.colour);
        EXPECT_NEAR(lab.L, c.L, 1e-4);
        EXPECT_NEAR(lab.a, c.a, 1e-4);
        EXPECT_NEAR(lab.b, c.b, 1e-4);
        const Rgba back = lab.toRgba();
        EXPECT_NEAR(back.r, c.colour.r, 1e-6);
        EXPECT_NEAR(back.g, c.colour.g, 1e-6);
        EXPECT_NEAR(back.b, c.colour.b, 1e-6);
    }
}

TEST(Oklab, MixesPerceptually)
{
    // Halfway between white and black in Oklab is a darker grey than the sRGB
    // halfway (#808080): the well-known #636363.
    EXPECT_EQ(hexOf(mixPerceptual(Rgba::white(), Rgba::black(), 0.5)), QStringLiteral("#636363"));
    // A fraction of 0 gives the first colour and 1 gives the second. Both are compared without
    // hexOf, so the ends do not get the help of its rounding.
    EXPECT_EQ(mixPerceptual(DS::thread, DS::ink, 0), DS::thread);
    EXPECT_EQ(mixPerceptual(DS::thread, DS::ink, 1), DS::ink);
    // Out-of-range fractions clamp; NaN counts as no mix.
    EXPECT_EQ(hexOf(mixPerceptual(DS::thread, DS::ink, 7)), QStringLiteral("#2b2622"));
    // NaN needs a case of its own because comparisons with it are false, so an ordinary clamp can
    // let it through into every channel.
    EXPECT_EQ(hexOf(mixPerceptual(DS::thread, DS::ink, std::nan(""))), QStringLiteral("#c94a66"));
    // Opacity mixes linearly.
    EXPECT_NEAR(mixPerceptual(Rgba::white(0), Rgba::white(1), 0.25).a, 0.25, 1e-12);
}

TEST(Shell, SurfaceAndEdgeMixTheBaseColour)
{
    struct Case {
        const char *background;
        const char *surface;
        const char *edge;
    };
    // The surface is lighter than the preset's base and the edge is darker. For oat the red
    // channel goes from 231 in the base to 241 in the surface and 202 in the edge.
    for (const Case &c : std::vector<Case>{{"oat", "#f1e9dc", "#cabdaa"}, {"sky", "#e3edf7", "#b6c3d1"}}) {
        const BackgroundPreset preset = BackgroundPreset::preset(QString::fromLatin1(c.background));
        EXPECT_EQ(hexOf(DS::Shell::surface(preset)), QString::fromLatin1(c.surface)) << c.background;
        EXPECT_EQ(hexOf(DS::Shell::edge(preset)), QString::fromLatin1(c.edge)) << c.background;
    }
}

// The six papers form a closed ring, with oat leading back to butter. An id outside the ring,
// including "Butter" with a capital, also gives butter, so the walk always re-enters at a known
// paper.
TEST(Paper, NextWalksTheCycleAndFallsBackToButter)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"butter", "blush"}, {"blush", "sage"},   {"sage", "sky"}, {"sky", "lilac"},    {"lilac", "oat"},
        {"oat", "butter"},   {"plaid", "butter"}, {"", "butter"},  {"Butter", "butter"}};
    for (const auto &[from, to] : cases)
        EXPECT_EQ(Paper::next(from), to) << from.toStdString();
}

// Text, colour and edge must agree for every id, the edge being the same colour at 0.7 opacity.
// The fallback here is blush, unlike the butter that Paper::next gives for the same unknown id.
TEST(Paper, LookupsFallBackToBlush)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"butter", "#f7dfa6"}, {"blush", "#f4bfcb"}, {"sage", "#c9deb8"},
        {"sky", "#afcdea"},    {"lilac", "#d3c6e6"}, {"oat", "#e7d9c3"},
        {"plaid", "#f4bfcb"},  {"", "#f4bfcb"},      {"SKY", "#f4bfcb"}};
    for (const auto &[id, hex] : cases) {
        EXPECT_EQ(Paper::hex(id), hex) << id.toStdString();
        EXPECT_EQ(describe(Paper::color(id)), hex) << id.toStdString();
        EXPECT_EQ(describe(Paper::edge(id)), hex + QStringLiteral("@0.7")) << id.toStdString();
    }
    EXPECT_EQ(Paper::foldGradient(u"plaid"), Paper::foldGradient(u"blush"));
    // The fold runs from a darkened paper colour to a slightly lightened one: blush has red 244,
    // the top leading corner 193 and the bottom trailing corner 245.
    EXPECT_EQ(hexOf(Paper::foldGradient(u"blush").topLeading), QStringLiteral("#c197a1"));
    EXPECT_EQ(hexOf(Paper::foldGradient(u"blush").bottomTrailing), QStringLiteral("#f5c5d0"));
}

TEST(Paper, TextColoursMatchTheirHexTexts)
{
    // The hex texts and the colours are separate arrays paired by index, so their sizes must match
    // before the loop reads both.
    ASSERT_EQ(Paper::textColorHexes.size(), Paper::textColors.size());
    const char *expected[] = {"#2f2a26", "#c94a66", "#c9781f", "#3f7d4e", "#2f6f9b", "#7a4d9c"};
    for (std::size_t i = 0; i < Paper::textColors.size(); ++i) {
        EXPECT_EQ(QString(Paper::textColorHexes[i]), QString::fromLatin1(expected[i]));
        EXPECT_EQ(describe(Paper::textColors[i]), QString::fromLatin1(expected[i]));
    }
}

TEST(BackgroundPresets, TableAndFallback)
{
    struct Case {
        const char *name;
        const char *base;
        const char *breathe;
        double grain;
    };
    // Oat is the exception: its breathe colour equals its base and its grain is lower. Several ids
    // are shared with the papers but have other colours, for example butter, which is #faebc7 here
    // and #f7dfa6 as paper.
    const std::vector<Case> cases = {
        {"oat", "#e7d9c3", "#e7d9c3", 0.045},  {"butter", "#faebc7", "#fcf3dd", 0.06},
        {"blush", "#f8d8df", "#fbe8ed", 0.06}, {"sage", "#ddebd2", "#eaf3e3", 0.06},
        {"sky", "#cfe0f1", "#e2ecf7", 0.06},   {"lilac", "#e3daf0", "#eee8f6", 0.06}};
    ASSERT_EQ(BackgroundPreset::all.size(), cases.size());
    for (const Case &c : cases) {
        const BackgroundPreset preset = BackgroundPreset::preset(QString::fromLatin1(c.name));
        EXPECT_EQ(describe(preset.base), QString::fromLatin1(c.base)) << c.name;
        EXPECT_EQ(describe(preset.breathe), QString::fromLatin1(c.breathe)) << c.name;
        EXPECT_EQ(preset.grain, c.grain) << c.name;
    }
    const BackgroundPreset oat = BackgroundPreset::preset(u"oat");
    for (const char *unknown : {"plaid", "", "Sky"})
        EXPECT_EQ(BackgroundPreset::preset(QString::fromLatin1(unknown)), oat) << unknown;
}

// Held overrides everything, and staged overrides hovering for the ambient shadow. Only the lift
// adds up: hovering gives 1, staged 2 and both 3, while held is 5 whatever the other flags say.
TEST(BoardElevation, StatesFollowTheirPrecedence)
{
    struct Case {
        bool hovering, staged, held;
        double alpha, radius, y, lift;
    };
    // All eight combinations of the three flags are listed. Hovering alone deepens and widens the
    // ambient shadow but leaves its offset at 2.5.
    const std::vector<Case> cases = {
        {false, false, false, 0.07, 6, 2.5, 0}, {true, false, false, 0.09, 10, 2.5, 1},
        {false, true, false, 0.1, 12, 5, 2},    {true, true, false, 0.1, 12, 5, 3},
        {false, false, true, 0.17, 32, 18, 5},  {true, false, true, 0.17, 32, 18, 5},
        {false, true, true, 0.17, 32, 18, 5},   {true, true, true, 0.17, 32, 18, 5},
    };
    for (const Case &c : cases) {
        const BoardElevation e = boardElevation(c.hovering, c.staged, c.held);
        SCOPED_TRACE(testing::Message()
                     << "hovering " << c.hovering << " staged " << c.staged << " held " << c.held);
        // The contact shadow is the same in every state; only the ambient shadow and the lift
        // respond to the flags.
        EXPECT_EQ(e.contact, (Shadow{Rgba::black(0.16), 1.4, 0, 0.8}));
        EXPECT_EQ(e.ambient, (Shadow{Rgba::black(c.alpha), c.radius, 0, c.y}));
        EXPECT_EQ(e.lift, c.lift);
    }
}
