#pragma once

// The design's named values: colours, measures, timings and curves shared by
// every view. All of them are compile-time constants, so they need no display
// and are safe to read from any thread.

#include "animation.h"
#include "rgba.h"
#include "shadow.h"

#include <QLatin1String>
#include <QSizeF>

#include <array>

namespace quillet::DS {

// Top-level inks and thread colours.
inline constexpr Rgba ink = Rgba::fromHex(0x2b2622);
inline constexpr Rgba inkMuted = Rgba::fromHex(0x7a7168);
inline constexpr Rgba thread = Rgba::fromHex(0xc94a66);
inline constexpr Rgba threadSoft = Rgba::fromHex(0xf7e3e8);
inline constexpr Rgba taupe = Rgba::fromHex(0xb9ac9c);
inline constexpr std::array<Rgba, 3> pegBrass = {Rgba::fromHex(0xf1d9a4), Rgba::fromHex(0xc59a57),
                                                 Rgba::fromHex(0x8c6a35)};

// Type measures (the faces themselves are in fonts.h).
inline constexpr double labelSize = 11;
inline constexpr double labelTracking = 0.16 * labelSize;
// Width given to one figure of `digits` at that size.
constexpr double digitAdvance(double size)
{
    return 0.6 * size;
}
// Letter spacing of a design label drawn at `size`.
constexpr double labelKerning(double size)
{
    return 0.16 * size;
}

namespace NoteFace {
inline constexpr double size = 21;
inline constexpr double leading = 1.35;
inline constexpr double padding = 22;
inline constexpr double topPadding = 40;
inline constexpr double naturalLineHeight = 1.25;
inline constexpr double lineSpacing = size * (leading - naturalLineHeight);
inline constexpr QLatin1String cssFontFamily{
    "\"Gaegu\", ui-rounded, -apple-system, BlinkMacSystemFont, system-ui, sans-serif"};
} // namespace NoteFace

// The dashed stitch around an item staged in the editor.
namespace Draft {
inline constexpr Rgba stitch = thread.withAlpha(0.9);
inline constexpr std::array<double, 2> dash = {9, 6};
inline constexpr double lineWidth = 2.5;
inline constexpr double lift = 3;
inline constexpr double solidifyDuration = 0.3;
} // namespace Draft

namespace Selection {
inline constexpr Rgba halo = thread.withAlpha(0.55);
inline constexpr double lineWidth = 3;
inline constexpr double cornerRadius = 8;
inline constexpr double inset = -7;
} // namespace Selection

namespace Elevation {
inline constexpr Rgba contactColor = Rgba::black(0.16);
inline constexpr double contactRadius = 1.4;
inline constexpr double contactY = 0.8;
inline constexpr Rgba ambientColor = Rgba::black(0.07);
inline constexpr double ambientRadius = 6;
inline constexpr double ambientY = 2.5;
inline constexpr double hoverLift = 1;
inline constexpr Rgba hoverAmbientColor = Rgba::black(0.09);
inline constexpr double hoverAmbientRadius = 10;
inline constexpr double hoverDuration = 0.15;
inline constexpr double draftLift = 2;
inline constexpr Rgba draftAmbientColor = Rgba::black(0.1);
inline constexpr double draftAmbientRadius = 12;
inline constexpr double draftAmbientY = 5;
inline constexpr double heldScale = 1.035;
inline constexpr double heldLift = 5;
inline constexpr Rgba heldAmbientColor = Rgba::black(0.17);
inline constexpr double heldAmbientRadius = 32;
inline constexpr double heldAmbientY = 18;
} // namespace Elevation

// The editor window's frame, tray, footer and the window-design swatches
// (the two colour functions are in shell.h).
namespace Shell {
inline constexpr double trayHeight = 72;
inline constexpr double margin = 30;
inline constexpr double footerHeight = 52;
inline constexpr double edgeWidth = 1;
inline constexpr Rgba wellShadow = Rgba::black(0.1);
inline constexpr double wellShadowRadius = 5;
inline constexpr double boardCornerRadius = 6;
inline constexpr double arrowSize = 15;
inline constexpr double arrowInset = 12;
inline constexpr double arrowOpacity = 0.38;
inline constexpr double titleSize = 26;
inline constexpr double titleOpacity = 0.5;
inline constexpr QSizeF swatchSize{30, 24};
inline constexpr double swatchCorner = 3.5;
inline constexpr double swatchFrame = 2.6;
inline constexpr double swatchBar = 1.5;
inline constexpr double swatchHoverScale = 1.12;
inline constexpr double swatchRingWidth = 2;
inline constexpr double swatchRingOffset = 3;
} // namespace Shell

// The window scene behind the glass (frame designs are in window_style.h).
namespace Window {
inline constexpr Rgba waitingSkyTop = Rgba::fromHex(0xa9bfd9);
inline constexpr Rgba waitingSkyBottom = Rgba::fromHex(0xe3e2dc);
inline constexpr double captionSize = 22;
inline constexpr Rgba captionInk = Rgba::fromHex(0xfffdf8, 0.94);
inline constexpr Rgba captionShadow = Rgba::fromHex(0x1e1a2d, 0.45);
inline constexpr double attributionSize = 9;
inline constexpr double faceDiameter = 40;
inline constexpr Rgba curtainInk = Rgba::fromHex(0x7a6e60);
inline constexpr double curtainSize = 30;
inline constexpr double curtainButtonSize = 15;
inline constexpr double askButtonSize = 13;
inline constexpr std::array<std::uint32_t, 12> skyPaletteHex = {0x1e2244, 0x2c2f55, 0x5a4a62, 0x2b2622,
                                                                0x232846, 0x5c6190, 0xffb866, 0xffe6c2,
                                                                0xf6efd9, 0xfbf7ef, 0x8d939f, 0xdad8d2};
inline constexpr std::array<Rgba, 12> skyPalette = [] {
    std::array<Rgba, 12> colours{};
    for (std::size_t i = 0; i < skyPaletteHex.size(); ++i)
        colours[i] = Rgba::fromHex(skyPaletteHex[i]);
    return colours;
}();
inline constexpr double paintStrength = 0.55;
inline constexpr double paintRadius = 2;
inline constexpr double sharpen = 0.55;

// Measures shared by every frame design.
inline constexpr double sashGap = 1.1;
inline constexpr double seam = 0.8;
inline constexpr double bead = 4.5;
inline constexpr std::array<Rgba, 3> linen = {Rgba::fromHex(0xf4eee4), Rgba::fromHex(0xdcd1c2),
                                              Rgba::fromHex(0xffddb8)};
inline constexpr double linenBreath = 7.5;
} // namespace Window

// The wax bead of unsent changes and the seal that sends them.
namespace Wax {
inline constexpr double dotDiameter = 11;
inline constexpr Rgba dotColor = thread;
inline constexpr double dotOffset = 3;
inline constexpr double meltDuration = 0.3;
inline constexpr double sealDiameter = 40;
inline constexpr double pressScale = 0.92;
inline constexpr double stampScale = 1.12;
inline constexpr double stampRotation = 2;
} // namespace Wax

namespace Well {
inline constexpr double diameter = 56;
inline constexpr double proximity = 80;
inline constexpr double nearScale = 1.1;
inline constexpr double lidOpenDegrees = 20;
inline constexpr double fadeOut = 0.25;
} // namespace Well

namespace Motion {
inline constexpr Spring arrival{0.45, 0.7};
inline constexpr Spring tick{0.3, 0.85};
inline constexpr Spring springBack{0.35, 0.75};
inline constexpr Spring zoom{0.5, 0.8};
inline constexpr Spring chromePop{0.34, 0.68};
inline constexpr Spring refusal{0.25, 0.35};
inline constexpr Spring lift{0.22, 0.72};
inline constexpr Spring fly{0.42, 0.84};
inline constexpr Spring goHome{0.3, 0.86};
inline constexpr Ease hover{EaseCurve::easeOut, 0.15};
inline constexpr Ease artworkCrossfade{EaseCurve::easeInOut, 0.5};
inline constexpr Ease backgroundCrossfade{EaseCurve::easeInOut, 1.2};
inline constexpr Ease paperCrossfade{EaseCurve::easeInOut, 0.6};
inline constexpr Ease faceCrossfade{EaseCurve::easeInOut, 0.15};
inline constexpr Ease noteFall{EaseCurve::easeIn, 0.85};
inline constexpr double flyDuration = 0.4;
inline constexpr double goHomeDuration = 0.3;
inline constexpr double noteFallDuration = 0.85;
inline constexpr double breathePeriod = 90;
inline constexpr double ambientInterval = 1.0 / 12.0;
} // namespace Motion

// Measures of paper items (the paper palette itself is quillet::Paper).
namespace Paper {
inline constexpr double cardCorner = 5;
inline constexpr double pageCorner = 4;
} // namespace Paper

namespace Photo {
inline constexpr Rgba dateStamp = Rgba::fromHex(0xff8f3a);
} // namespace Photo

namespace Carousel {
inline constexpr double corner = 1.5;
inline constexpr double dateSize = 15;
inline constexpr Rgba dateInk = Rgba::white();
inline constexpr Rgba dateShade = Rgba::black(0.45);
inline constexpr Ease turn{EaseCurve::easeInOut, 1.4};
} // namespace Carousel

namespace Delete {
inline constexpr double diameter = 22;
inline constexpr double glyph = 8.5;
} // namespace Delete

namespace Room {
// Given as fractions: they are not multiples of 1/255.
inline constexpr Rgba daylight{1, 0.996, 0.985, 1};
inline constexpr Rgba lamplight{0.95, 0.895, 0.82, 1};
} // namespace Room

namespace NoteLife {
inline constexpr double lettingGo = 7200;
inline constexpr double lettingGoTilt = 12;
inline constexpr double fallDrop = 140;
inline constexpr double fallTurn = 10;
inline constexpr double cornerTapeAngle = 42;
inline constexpr double cornerTapeInset = 16;
} // namespace NoteLife

// The glass surface of floating chrome.
namespace Glass {
inline constexpr Rgba cream = Rgba::fromHex(0xfff2eb);
inline constexpr double creamAmount = 0.42;
inline constexpr double panelCreamAmount = 0.72;
inline constexpr double panelCreamFill = 0.55;
inline constexpr Rgba accent = thread;
inline constexpr Rgba ink = Rgba::fromHex(0x3a302a);
inline constexpr Rgba inkMuted = Rgba::fromHex(0x7a6b61);
inline constexpr Rgba rimTop = Rgba::white(0.85);
inline constexpr Rgba rimBottom = Rgba::white(0.25);
inline constexpr Rgba shadow = Rgba::fromHex(0x4a2f2f, 0.16);
inline constexpr double barHeight = 52;
inline constexpr double controlSize = 40;
inline constexpr double corner = 26;
inline constexpr double panelCorner = 30;
inline constexpr double inset = 14;
inline constexpr double morph = 18;
inline constexpr Spring appear{0.42, 0.78};

// The frosted stack: fill opacities by role, the rim, and the stack's shadow.
inline constexpr double prominentFill = 0.92;
inline constexpr double regularFill = 0.54;
inline constexpr double panelFill = 0.82;
inline constexpr double rimWidth = 0.8;
inline constexpr Shadow frostedShadow{shadow, 14, 0, 5};

// Every measure of the capsule glass button, in one place.
struct GlassButtonSizeMetrics {
    double labelSize = 0;
    double margin = 0; // on the left and on the right, each
    double minHeight = 0;

    bool operator==(const GlassButtonSizeMetrics &) const = default;
};
struct GlassButtonTokens {
    GlassButtonSizeMetrics small{15.84, 14, 30}; // mini and small
    GlassButtonSizeMetrics regular{17.16, 18, 38};
    GlassButtonSizeMetrics large{19.8, 26, 46}; // large and extra large
    double pressedScale = 0.96;
    double hoveredScale = 1.02;
    double disabledOpacity = 0.45;
    // Room given to a label before it is cut short, against rounding.
    double elideSlack = 0.5;
    // Beyond the shadow's own reach, when a disabled button fades as one picture.
    double fadeMargin = 2;
    Spring press{0.22, 0.6};
    Ease hover = Motion::hover;
    // Scales between rest, hover and press are drawn at this step, so a few
    // prepared pictures serve every frame of the animations.
    double scaleStep = 0.005;
};
inline constexpr GlassButtonTokens glassButton{};
} // namespace Glass

// Layout of the tray of item kinds and drawing tools.
namespace TrayIcon {
inline constexpr double size = 34;
inline constexpr double bleed = 3;
inline constexpr double box = size + 2 * bleed;
inline constexpr double rendered = 39.1;
inline constexpr double spacing = 18;
inline constexpr double cell = 58;
inline constexpr double labelSize = 13;
inline constexpr double labelGap = 5;
inline constexpr double hoverScale = 1.1;
inline constexpr double pressScale = 0.9;
inline constexpr double outOpacity = 0.35;
inline constexpr double unbuiltOpacity = 0.38;
} // namespace TrayIcon

} // namespace quillet::DS
