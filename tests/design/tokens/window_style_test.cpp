/*
 * Pins the window designs to literal expected values, so that a changed number, name or colour
 * shows up as a failure. The first two tests cover the designs and the choice of one by
 * background, the third shows that designs compare by their fields, and the last checks the
 * finishes with their text forms, colours and material. Colours pass through describe(), which
 * turns them into hex text that can be set beside the table.
 */
#include "token_test_support.h"

#include "design/window_style.h"

#include <QHash>

#include <gtest/gtest.h>

#include <vector>

using namespace quillet;
namespace W = quillet::DS::Window;

TEST(WindowStyles, DesignsFieldByField)
{
    // One column per design, in the order cream, sage, oak, blush.
    const std::array<const W::Style *, 4> styles = {&W::Style::cream, &W::Style::sage, &W::Style::oak,
                                                    &W::Style::blush};
    const std::array<const char *, 4> ids = {"cream", "sage", "oak", "blush"};
    const std::array<const char *, 4> names = {"cream casement", "sage cottage", "honey oak", "blush dream"};
    const std::array<const char *, 4> backgrounds = {"oat", "sage", "butter", "blush"};
    // Each row pairs a pointer to a member with its four expected values, so one loop can check
    // every number of a design. The comparison is exact, with no tolerance: for oak, the third
    // column, stile must be 27 and ovolo 7.
    const std::vector<std::pair<double W::Style::*, std::array<double, 4>>> numbers = {
        {&W::Style::frameSide, {34, 34, 34, 34}},     {&W::Style::frameTop, {50, 50, 50, 50}},
        {&W::Style::frameBottom, {52, 52, 52, 52}},   {&W::Style::stile, {26, 26, 27, 26}},
        {&W::Style::topRail, {26, 26, 27, 26}},       {&W::Style::bottomRail, {36, 36, 36, 36}},
        {&W::Style::meetingStile, {21, 21, 22, 21}},  {&W::Style::bar, {16, 15, 17, 16}},
        {&W::Style::ovolo, {8.5, 8, 7, 8.5}},         {&W::Style::focus, {0.03, 0.04, 0.06, 0.1}},
        {&W::Style::warmth, {0.3, 0.35, 0.55, 0.35}}, {&W::Style::fade, {0.25, 0.3, 0.35, 0.45}},
        {&W::Style::halation, {0.25, 0.2, 0.4, 0.55}}};
    const std::array<int, 4> columns = {1, 2, 1, 1};
    const std::array<W::Finish, 4> finishes = {W::Finish::cream, W::Finish::sage, W::Finish::oak,
                                               W::Finish::blush};
    for (std::size_t i = 0; i < 4; ++i) {
        const W::Style &s = *styles[i];
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(QString(s.id), QString::fromLatin1(ids[i]));
        EXPECT_EQ(QString(s.name), QString::fromLatin1(names[i]));
        EXPECT_EQ(QString(s.background), QString::fromLatin1(backgrounds[i]));
        for (const auto &[field, values] : numbers)
            EXPECT_EQ(s.*field, values[i]);
        // Row fractions are the same in all four designs, so they need no column of their own.
        EXPECT_EQ(s.rows, (W::FractionList{0.3}));
        EXPECT_EQ(s.columns, columns[i]);
        EXPECT_EQ(s.finish, finishes[i]);
        // The order of Style::all is part of what is checked: it must match the columns above.
        EXPECT_EQ(W::Style::all[i], s);
    }
    EXPECT_EQ(W::Style::all.size(), 4u);
}

TEST(WindowStyles, ForBackground)
{
    // Several backgrounds may share a design: lilac leads to blush and sky to cream. Matching is
    // case-sensitive, so "Lilac" gets cream, as does an unknown name such as "plaid".
    const std::vector<std::pair<const char *, const W::Style *>> cases = {
        {"oat", &W::Style::cream},   {"sage", &W::Style::sage},   {"butter", &W::Style::oak},
        {"blush", &W::Style::blush}, {"lilac", &W::Style::blush}, {"sky", &W::Style::cream},
        {"", &W::Style::cream},      {"Lilac", &W::Style::cream}, {"plaid", &W::Style::cream}};
    for (const auto &[background, style] : cases)
        EXPECT_EQ(W::Style::forBackground(QString::fromLatin1(background)), *style) << background;
    EXPECT_EQ(QString(W::Style::forBackground(u"lilac").name), QStringLiteral("blush dream"));
}

TEST(WindowStyles, EqualityIsByValue)
{
    EXPECT_EQ(W::Style::house, W::Style::cream);
    // Equal values must hash alike, or a QHash keyed by style would miss an entry that compares
    // equal.
    EXPECT_EQ(qHash(W::Style::house), qHash(W::Style::cream));
    W::Style copy = W::Style::cream;
    EXPECT_EQ(copy, W::Style::cream);
    // From here the copy differs from cream in one field at a time, and is reset in between, so
    // each inequality can come only from the field just changed. Here halation goes from 0.25 to
    // 0.26.
    copy.halation = 0.26;
    EXPECT_NE(copy, W::Style::cream);
    copy = W::Style::cream;
    copy.rows = {0.3, 0.6};
    EXPECT_NE(copy, W::Style::cream);
    copy = W::Style::cream;
    copy.finish = W::Finish::blush;
    EXPECT_NE(copy, W::Style::cream);
    EXPECT_NE(W::Style::cream, W::Style::blush);
}

TEST(WindowFinish, RawValuesPalettesAndMaterial)
{
    struct Case {
        W::Finish finish;
        const char *raw;
        std::array<const char *, 5> palette;
        float material;
    };
    const std::vector<Case> cases = {
        {W::Finish::cream, "cream", {"#f4ede2", "#c9b9a3", "#c9a46c", "#ffddb8", "#3e342b"}, 0},
        {W::Finish::sage, "sage", {"#aab8a2", "#6d7c66", "#cba66e", "#ffddb8", "#3e342b"}, 0},
        {W::Finish::oak, "oak", {"#c99d68", "#7a4e2d", "#2f2a26", "#ffddb8", "#3e342b"}, 1},
        {W::Finish::blush, "blush", {"#eed5d0", "#ba918b", "#d8b67c", "#ffddb8", "#3e342b"}, 0}};
    // Asserted rather than expected, because the loop below indexes allFinishes by the size of
    // cases.
    ASSERT_EQ(W::allFinishes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(W::allFinishes[i], c.finish);
        EXPECT_EQ(W::toString(c.finish), QString::fromLatin1(c.raw));
        EXPECT_EQ(W::finishFromString(QString::fromLatin1(c.raw)), c.finish);
        const auto colours = W::palette(c.finish);
        // An opaque colour on the 1/255 grid reads as plain "#rrggbb", so a component off the grid
        // or an alpha other than 1 also fails here.
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_EQ(describe(colours[k]), QString::fromLatin1(c.palette[k])) << c.raw << " " << k;
        EXPECT_EQ(W::material(c.finish), c.material);
    }
    // Parsing takes the exact raw text only: other capitals, a leading space or an unknown word
    // give no finish.
    for (const char *raw : {"Oak", "OAK", "", "walnut", " oak"})
        EXPECT_FALSE(W::finishFromString(QString::fromLatin1(raw)).has_value()) << raw;
}
