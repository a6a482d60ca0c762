/*
 * Checks the drawing inks: the table of markers, lookup by token, which inks count as pale, the
 * nib widths and how long a stroke takes to draw itself. A marker is looked up by its token and
 * not by its display name, and other text falls back to charcoal. The starting values and the
 * equality of markers are pinned as well.
 */
#include "token_test_support.h"

#include "design/ink.h"

#include <QHash>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quillet;
namespace Ink = quillet::DS::Ink;

TEST(InkMarkers, TableInOrder)
{
    struct Case {
        const char *token, *name, *hex;
    };
    const std::vector<Case> cases = {{"thread", "thread red", "#d9445e"}, {"sun", "marigold", "#f2b23a"},
                                     {"sage", "sage", "#5faa74"},         {"sky", "sky blue", "#4f8fdb"},
                                     {"lilac", "lilac", "#9c7bdb"},       {"chalk", "chalk white", "#fbf8f2"},
                                     {"charcoal", "charcoal", "#2d2824"}};
    ASSERT_EQ(Ink::markers.size(), cases.size());
    // Each marker is read by index and then looked up by token; both ways must lead to the same
    // colour.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(QString(Ink::markers[i].token), QString::fromLatin1(cases[i].token));
        EXPECT_EQ(QString(Ink::markers[i].name), QString::fromLatin1(cases[i].name));
        EXPECT_EQ(describe(Ink::markers[i].color), QString::fromLatin1(cases[i].hex));
        EXPECT_EQ(describe(Ink::color(QString::fromLatin1(cases[i].token))),
                  QString::fromLatin1(cases[i].hex));
    }
    // The marker red is its own colour, not the thread colour of the chrome.
    EXPECT_NE(Ink::color(u"thread"), Rgba::fromHex(0xc94a66));
}

TEST(InkMarkers, UnknownTokensDrawInCharcoal)
{
    // "marigold" and "chalk white" are display names and "Sun" has a capital, so none of them
    // counts as a token.
    for (const char *token : {"Sun", "marigold", "chalk white", "", "neon"})
        EXPECT_EQ(describe(Ink::color(QString::fromLatin1(token))), QStringLiteral("#2d2824")) << token;
}

TEST(InkMarkers, PaleInks)
{
    // Only the exact tokens chalk and sun are pale. Unknown texts are not, which agrees with their
    // being drawn in charcoal.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"chalk", true},        {"sun", true},  {"charcoal", false}, {"thread", false},
        {"chalk white", false}, {"Sun", false}, {"", false}};
    for (const auto &[token, pale] : cases)
        EXPECT_EQ(Ink::isPale(QString::fromLatin1(token)), pale) << token;
}

TEST(InkMarkers, DrawOnDurationIsClampedLinear)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Between the limits the rows fit 0.25 + length / 650 seconds: 650 gives 1.25 and 1300 gives
    // 2.25. The result is held between 0.4, reached at 97.5, and 2.6, reached at 1527.5.
    // Infinities end at the matching limit, and NaN takes the lower one.
    const std::vector<std::pair<double, double>> cases = {
        {0, 0.4},      {-50, 0.4},  {97.5, 0.4}, {650, 1.25}, {1300, 2.25},
        {1527.5, 2.6}, {2000, 2.6}, {inf, 2.6},  {-inf, 0.4}, {std::nan(""), 0.4}};
    for (const auto &[length, seconds] : cases)
        EXPECT_NEAR(Ink::drawOnDuration(length), seconds, 1e-12) << length;
}

TEST(InkMarkers, NibsAndStartingValues)
{
    ASSERT_EQ(Ink::nibs.size(), 3u);
    EXPECT_EQ(Ink::nibs[0], (Ink::Nib{QLatin1String("fine"), 3}));
    EXPECT_EQ(Ink::nibs[1], (Ink::Nib{QLatin1String("marker"), 6}));
    EXPECT_EQ(Ink::nibs[2], (Ink::Nib{QLatin1String("bold"), 11}));
    // The starting nib is stored as a width, 6, and not as an index, so it must change together
    // with the marker nib.
    EXPECT_EQ(Ink::firstNib, Ink::nibs[1].width);
    EXPECT_EQ(QString(Ink::first), QStringLiteral("thread"));
    EXPECT_EQ(Ink::glassShade, Rgba::black(0.22));
}

TEST(InkMarkers, EqualOnlyWhenEveryFieldIs)
{
    const Ink::Marker sun = Ink::markers[1];
    Ink::Marker same{QLatin1String("sun"), QLatin1String("marigold"), Rgba::fromHex(0xf2b23a)};
    EXPECT_EQ(sun, same);
    // Equal markers must hash alike, or a QHash could miss a key it already holds.
    EXPECT_EQ(qHash(sun), qHash(same));
    // Each of these three differs from sun in a single field: the token, the name, or one step of
    // blue, 0x3a against 0x3b.
    EXPECT_NE(sun, (Ink::Marker{QLatin1String("sunny"), QLatin1String("marigold"), sun.color}));
    EXPECT_NE(sun, (Ink::Marker{QLatin1String("sun"), QLatin1String("gold"), sun.color}));
    EXPECT_NE(sun, (Ink::Marker{QLatin1String("sun"), QLatin1String("marigold"), Rgba::fromHex(0xf2b23b)}));
}
