/*
 * Checks the names of the widget icons, the look of glass controls, and the curves behind their
 * animations. The icon tests go from enum to text and back, so the spelling of each raw value is
 * fixed along with its order. The glass tests cover fills, sizes and the way button states
 * combine. The animation tests sample springs and eases over time, checking start, end and shape
 * instead of a full list of values.
 */
#include "token_test_support.h"

#include "design/animation.h"
#include "design/glass_button_style.h"
#include "design/glass_role.h"
#include "design/tokens.h"
#include "design/widget_icon.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillet;

TEST(WidgetIcons, CasesStripAndRawValues)
{
    // The order matters as much as the spelling, because the loop pairs each text with the icon at
    // the same index. The same text also serves as the title and, after "tray-", as the image
    // name: photo becomes "tray-photo".
    const std::vector<QString> raw = {"photo",    "carousel",  "note",     "music", "countdown",
                                      "calendar", "timezones", "pomodoro", "draw",  "eraser"};
    ASSERT_EQ(allWidgetIcons.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(toString(allWidgetIcons[i]), raw[i]);
        EXPECT_EQ(title(allWidgetIcons[i]), raw[i]);
        EXPECT_EQ(widgetIconFromString(raw[i]), allWidgetIcons[i]);
        EXPECT_EQ(imageName(allWidgetIcons[i]), QStringLiteral("tray-") + raw[i]);
    }
    // The strip is every icon but the eraser, in the same order.
    ASSERT_EQ(widgetIconStrip.size(), 9u);
    for (std::size_t i = 0; i < widgetIconStrip.size(); ++i)
        EXPECT_EQ(widgetIconStrip[i], allWidgetIcons[i]);
    // Parsing is exact: a capital, a missing final letter, an empty text or a trailing space gives
    // no icon at all, with no fallback to a default one.
    for (const char *bad : {"Photo", "timezone", "", "eraser "})
        EXPECT_FALSE(widgetIconFromString(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(WidgetIcons, AccessibilityLabels)
{
    EXPECT_EQ(accessibilityLabel(WidgetIcon::photo),
              QStringLiteral("photo \u2014 a camera seen from the back"));
    // The label reads as the icon's name, a spaced em dash and a description of its picture.
    EXPECT_EQ(accessibilityLabel(WidgetIcon::music), QStringLiteral("music \u2014 a cassette"));
    EXPECT_EQ(drawing(WidgetIcon::draw), QStringLiteral("a chalk marker and the heart it drew"));
    EXPECT_EQ(drawing(WidgetIcon::eraser), QStringLiteral("a pink-and-blue eraser"));
    for (WidgetIcon icon : allWidgetIcons)
        EXPECT_FALSE(drawing(icon).isEmpty());
}

TEST(GlassRoles, EqualityAndFrostedFill)
{
    const Rgba red = Rgba::fromHex(0xff0000);
    EXPECT_EQ(GlassRole::prominent(red), GlassRole::prominent(red));
    EXPECT_NE(GlassRole::prominent(red), GlassRole::prominent(DS::thread));
    EXPECT_NE(GlassRole::regular(), GlassRole::panel());
    // Regular and panel both take their frosted fill from cream, so this pair and the next show
    // that a role is told apart by its kind and not by its colour alone.
    EXPECT_NE(GlassRole::regular(), GlassRole::prominent(DS::Glass::cream));
    EXPECT_NE(GlassRole::panel(), GlassRole::prominent(DS::Glass::cream));

    // A prominent role is filled with its own tint at 0.92, whereas the other two use cream, at
    // 0.54 for regular and 0.82 for panel.
    EXPECT_EQ(GlassRole::prominent(red).frostedFill(), red.withAlpha(0.92));
    EXPECT_EQ(GlassRole::regular().frostedFill(), DS::Glass::cream.withAlpha(0.54));
    EXPECT_EQ(GlassRole::panel().frostedFill(), DS::Glass::cream.withAlpha(0.82));
}

TEST(GlassButtons, MetricsScalesAndRoles)
{
    using S = GlassButtonStyle;
    // Five control sizes share three sets of metrics: mini equals small, and extraLarge equals
    // large.
    const std::vector<std::pair<S::ControlSize, S::Metrics>> cases = {
        {S::ControlSize::mini, {15.84, 14, 30}},
        {S::ControlSize::small, {15.84, 14, 30}},
        {S::ControlSize::regular, {17.16, 18, 38}},
        {S::ControlSize::large, {19.8, 26, 46}},
        {S::ControlSize::extraLarge, {19.8, 26, 46}}};
    for (const auto &[size, metrics] : cases)
        EXPECT_EQ(S::metrics(size), metrics) << int(size);

    struct ScaleCase {
        bool pressed, hovering;
        double scale;
    };
    // Pressing wins over hovering: with both flags set the scale is 0.96, the same as for pressing
    // alone, and not a product with 1.02.
    for (const ScaleCase &c : std::vector<ScaleCase>{
             {false, false, 1}, {false, true, 1.02}, {true, false, 0.96}, {true, true, 0.96}})
        EXPECT_EQ(S::targetScale({c.pressed, c.hovering, true}), c.scale) << c.pressed << c.hovering;
    EXPECT_EQ(S::opacity({false, false, true}), 1.0);
    // The third flag alone takes the opacity from 1 down to 0.45 here; the scale cases above keep
    // it true throughout.
    EXPECT_EQ(S::opacity({false, false, false}), 0.45);

    EXPECT_EQ(S::primary().role(), GlassRole::prominent(DS::thread));
    EXPECT_EQ(S::quiet().role(), GlassRole::regular());
    EXPECT_EQ(S::quiet().size(), S::ControlSize::regular);
    EXPECT_EQ(S::pressAnimation, (Spring{0.22, 0.6}));
    EXPECT_EQ(S::hoverAnimation, DS::Motion::hover);
}

TEST(Animations, SpringsSettleOnTheirTarget)
{
    // The dampings fall below 1, at 1 and above 1. The motion of a spring follows a different
    // formula in each of these ranges, so each needs a case.
    for (const Spring &spring :
         {DS::Motion::arrival, DS::Motion::refusal, DS::Motion::goHome, Spring{0.3, 1.0}, Spring{0.3, 1.6}}) {
        SCOPED_TRACE(testing::Message() << spring.response << "/" << spring.dampingFraction);
        EXPECT_EQ(spring.value(0), 0);
        EXPECT_NEAR(spring.value(10), 1, 1e-6);
        EXPECT_FALSE(spring.isSettled(0.01));
        EXPECT_TRUE(spring.isSettled(10));
    }
    // A lightly damped spring overshoots; a critically damped one never does.
    double peak = 0, criticalPeak = 0;
    // Sampling every 0.005 s for 2 s finds the highest point reached. For damping 0.35 theory puts
    // the overshoot at about 31 per cent, a peak near 1.31, so the limit of 1.2 below leaves a
    // margin.
    for (double t = 0; t < 2; t += 0.005) {
        peak = std::max(peak, DS::Motion::refusal.value(t));
        criticalPeak = std::max(criticalPeak, Spring{0.3, 1.0}.value(t));
    }
    EXPECT_GT(peak, 1.2);
    EXPECT_LE(criticalPeak, 1.0 + 1e-9);
}

TEST(Animations, EasesRunTheirDuration)
{
    for (EaseCurve curve : {EaseCurve::linear, EaseCurve::easeIn, EaseCurve::easeOut, EaseCurve::easeInOut}) {
        const Ease ease{curve, 0.6};
        // Time is clamped at both ends: before the start the value is 0, and from the full
        // duration onwards it is exactly 1.
        EXPECT_EQ(ease.value(-1), 0);
        EXPECT_EQ(ease.value(0.6), 1);
        EXPECT_EQ(ease.value(5), 1);
        double last = 0;
        for (double t = 0; t <= 0.6; t += 0.01) {
            // Progress must never run backwards; the slack of 1e-12 only absorbs floating-point
            // noise between neighbouring samples.
            EXPECT_GE(ease.value(t), last - 1e-12);
            last = ease.value(t);
        }
    }
    // Halfway through, the curves separate: easeInOut is symmetric and sits at 0.5, easeIn is
    // still behind and easeOut is already ahead.
    EXPECT_NEAR((Ease{EaseCurve::easeInOut, 1}.value(0.5)), 0.5, 1e-6);
    EXPECT_LT((Ease{EaseCurve::easeIn, 1}.value(0.5)), 0.4);
    EXPECT_GT((Ease{EaseCurve::easeOut, 1}.value(0.5)), 0.6);
}
