/*
 * Pins the numbers that BoardSpec hands out: sizes for prints, stickers and item kinds, and the
 * limits on scale and rotation. The tests walk tables of inputs with exact expected results, and a
 * trace or streamed value names the row that failed. The clamp functions turn a value into one
 * within the limits, while the isValid functions judge it as given.
 */
#include "core/model/board_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillet;

namespace {

// Compares the sides one by one because QSizeF's own == is approximate.
void expectSize(QSizeF actual, double width, double height)
{
    EXPECT_EQ(actual.width(), width);
    EXPECT_EQ(actual.height(), height);
}

constexpr double inf = std::numeric_limits<double>::infinity();

} // namespace

TEST(BoardSpec, PrintSizes)
{
    // The area stays near 105000 while the aspect shapes it: 1.5 gives 397 by 265, about 105200.
    // Beyond 0.5 and 2 the shape stops changing, so 0.3 gets the size of 0.5. A missing aspect
    // gives the same size as 0.8.
    const struct {
        std::optional<double> aspect;
        double width, height;
    } cases[] = {
        {std::nullopt, 290, 362}, {0.8, 290, 362}, {1, 324, 324}, {0.3, 229, 458},
        {0.5, 229, 458},          {3, 458, 229},   {2, 458, 229}, {1.5, 397, 265},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.aspect.value_or(-1));
        expectSize(BoardSpec::printSize(c.aspect), c.width, c.height);
    }
}

TEST(BoardSpec, StickerSizes)
{
    // Stickers keep an area near 42000 and allow a longer shape than prints: 0.1 gets the size of
    // 0.4, and 4 that of 2.5.
    const struct {
        double aspect, width, height;
    } cases[] = {{1, 205, 205}, {0.1, 130, 324}, {0.4, 130, 324},
                 {4, 324, 130}, {2.5, 324, 130}, {0.5, 145, 290}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.aspect);
        expectSize(BoardSpec::stickerSize(c.aspect), c.width, c.height);
    }
}

TEST(BoardSpec, KindSizesFollowTheKindOrder)
{
    // Rows are matched to kinds by position, so the table needs one row per kind in the order of
    // allCases. A new or moved kind must be added or moved here too.
    const double expected[][2] = {{280, 280}, {290, 362}, {300, 88},  {220, 220}, {300, 300}, {380, 180},
                                  {236, 216}, {236, 150}, {205, 205}, {120, 120}, {290, 362}};
    const auto kinds = allCases<ItemKind>();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(toString(kinds[i]).toStdString());
        expectSize(BoardSpec::size(kinds[i]), expected[i][0], expected[i][1]);
        EXPECT_EQ(BoardSpec::canResize(kinds[i]),
                  kinds[i] != ItemKind::location && kinds[i] != ItemKind::doodle);
    }
}

TEST(BoardSpec, ScaleSettlingAndClamping)
{
    // Settling clamps and also snaps values close to 1: 1.03 becomes 1, but 1.04 stays. Infinities
    // become 1 instead of the nearest limit, unlike 5, which becomes 2.
    const struct {
        double in, clamped, settled;
    } cases[] = {
        {1.03, 1.03, 1}, {0.97, 0.97, 1}, {1.05, 1.05, 1.05}, {1.04, 1.04, 1.04}, {0.96, 0.96, 0.96},
        {inf, 1, 1},     {-inf, 1, 1},    {0.3, 0.5, 0.5},    {5, 2, 2},          {2, 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(BoardSpec::clampScale(c.in), c.clamped);
        EXPECT_EQ(BoardSpec::settleScale(c.in), c.settled);
    }
    EXPECT_EQ(BoardSpec::clampScale(std::nan("")), 1);
    EXPECT_EQ(BoardSpec::settleScale(std::nan("")), 1);
}

TEST(BoardSpec, RotationAndScaleLimits)
{
    EXPECT_EQ(BoardSpec::clampRotation(20), 15);
    EXPECT_EQ(BoardSpec::clampRotation(-20), -15);
    EXPECT_EQ(BoardSpec::clampRotation(3.5), 3.5);
    // NaN passes through here, whereas clampScale turns it into 1. It needs isnan because NaN
    // never equals itself.
    EXPECT_TRUE(std::isnan(BoardSpec::clampRotation(std::nan(""))));

    // Both limits are inclusive, with no tolerance: 15 passes and 15.0000001 does not.
    const struct {
        double value;
        bool valid;
    } rotations[] = {{15, true},     {-15, true},           {0, true},   {15.0000001, false},
                     {-15.1, false}, {std::nan(""), false}, {inf, false}};
    for (const auto &c : rotations)
        EXPECT_EQ(BoardSpec::isValidRotation(c.value), c.valid) << c.value;

    const struct {
        double value;
        bool valid;
    } scales[] = {{0.5, true},           {2, true},   {1, true}, {0.49999, false}, {2.00001, false},
                  {std::nan(""), false}, {inf, false}};
    for (const auto &c : scales)
        EXPECT_EQ(BoardSpec::isValidScale(c.value), c.valid) << c.value;
}
