/*
 * Checks the geometry under ink: thinning, smoothing and filling in lines, measuring distances,
 * moving points between an item and the board, and finding the box around strokes. Most tests are
 * tables of inputs and worked results, with empty lines, single points and repeated points among
 * them, since a stroke may be any of these. The functions hand back new values and share no state,
 * so the tests can run in any order.
 */
#include "core/logic/ink_geometry.h"
#include "logic_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillet;
using namespace quillet::test;
using Line = std::vector<QPointF>;

namespace {

const Date now = ms(1000);

// The sizes are compared first, and a mismatch leaves the helper before any point is read past the
// end. Coordinates may differ by a few units in the last place.
void expectSameLine(const Line &actual, const Line &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_DOUBLE_EQ(actual[i].x(), expected[i].x()) << "point " << i;
        EXPECT_DOUBLE_EQ(actual[i].y(), expected[i].y()) << "point " << i;
    }
}

} // namespace

TEST(InkGeometry, SimplifyTable)
{
    struct Case {
        const char *name;
        Line line;
        double tolerance;
        Line expected;
    };
    // The first and last points stay, even when equal. Between them, the point farthest from the
    // chord is kept if it lies beyond the tolerance, and each half is then treated alike. In the
    // bump over tolerance, (2, 4) is 4 from the chord and splits it; (4, 4) is then about 1.41
    // from the chord (2, 4) to (6, 0), still over 1, so it stays too.
    const Case cases[] = {
        {"no points", {}, 1, {}},
        {"one point", {{1, 2}}, 1, {{1, 2}}},
        {"two points", {{1, 2}, {1, 2}}, 1, {{1, 2}, {1, 2}}},
        {"collinear", {{0, 0}, {5, 0}, {10, 0}}, 0.35, {{0, 0}, {10, 0}}},
        {"exactly at tolerance is dropped", {{0, 0}, {5, 0.5}, {10, 0}}, 0.5, {{0, 0}, {10, 0}}},
        {"a little farther stays", {{0, 0}, {5, 0.5000001}, {10, 0}}, 0.5, {{0, 0}, {5, 0.5000001}, {10, 0}}},
        {"bump under tolerance", {{0, 0}, {3, 2}, {6, 2}, {9, 0}}, 2.5, {{0, 0}, {9, 0}}},
        {"bump over tolerance", {{0, 0}, {2, 4}, {4, 4}, {6, 0}}, 1, {{0, 0}, {2, 4}, {4, 4}, {6, 0}}},
        {"zigzag", {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}, 0.1, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}},
        {"noise under tolerance", {{0, 0}, {1, 0.1}, {2, -0.1}, {3, 0.2}, {4, 0}}, 0.35, {{0, 0}, {4, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectSameLine(InkGeometry::simplify(c.line, c.tolerance), c.expected);
    }
}

TEST(InkGeometry, SimplifySplitsAtTheFirstOfEqualDistances)
{
    // Points 1 and 2 are both 2 from the chord. Splitting at point 1 leaves
    // point 2 about 1.26 from the chord 1–3, under the tolerance, so it goes;
    // splitting at point 2 would have kept point 2 and dropped point 1.
    const Line line = {{0, 0}, {2, 2}, {6, 2}, {8, 0}};
    expectSameLine(InkGeometry::simplify(line, 1.5), {{0, 0}, {2, 2}, {8, 0}});
}

TEST(InkGeometry, StreamlineTable)
{
    const Line four = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    struct Case {
        const char *name;
        Line line;
        double amount;
        Line expected;
    };
    // An inner point moves from the last smoothed point towards its own place by 1 - amount of the
    // way. With one half, 10 becomes 5, and 20 becomes 5 + (20 - 5) / 2 = 12.5. The last point is
    // kept as given, so the line still ends where the pen did. An amount of zero or less changes
    // nothing.
    const Case cases[] = {
        {"amount 0", four, 0, four},
        {"negative amount", four, -1, four},
        {"two points", {{0, 0}, {9, 9}}, 0.5, {{0, 0}, {9, 9}}},
        {"half", four, 0.5, {{0, 0}, {5, 0}, {12.5, 0}, {30, 0}}},
        {"ends stay", {{1, 1}, {5, 5}, {2, 8}}, 0.9, {{1, 1}, {1.4, 1.4}, {2, 8}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectSameLine(InkGeometry::streamline(c.line, c.amount), c.expected);
    }
}

TEST(InkGeometry, DensifyTable)
{
    struct Case {
        const char *name;
        Line line;
        double step;
        Line expected;
    };
    // A segment is cut into equal parts no longer than the step: 5 / 2 is 2.5, so three parts of
    // 5/3. A length that divides evenly gets no extra part, and a segment of no length gets no new
    // points. A step of 0 returns the line as it is.
    const Case cases[] = {
        {"thirds", {{0, 0}, {5, 0}}, 2, {{0, 0}, {5.0 / 3, 0}, {10.0 / 3, 0}, {5, 0}}},
        {"repeated point stays repeated", {{1, 1}, {1, 1}, {2, 1}}, 2, {{1, 1}, {1, 1}, {2, 1}}},
        {"step 0", {{0, 0}, {5, 0}}, 0, {{0, 0}, {5, 0}}},
        {"one point", {{3, 3}}, 2, {{3, 3}}},
        {"exact step", {{0, 0}, {0, 4}}, 2, {{0, 0}, {0, 2}, {0, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectSameLine(InkGeometry::densify(c.line, c.step), c.expected);
    }
}

TEST(InkGeometry, DistanceTable)
{
    // Point to segment.
    EXPECT_DOUBLE_EQ(InkGeometry::distance(QPointF(3, 4), QPointF(0, 0), QPointF(0, 0)), 5);
    EXPECT_DOUBLE_EQ(InkGeometry::distance(QPointF(5, 3), QPointF(0, 0), QPointF(10, 0)), 3);
    // Beside the segment's ends the nearest point is the end itself, not the line carried on: 3
    // across and 4 down give 5, where the endless line would give 4.
    EXPECT_DOUBLE_EQ(InkGeometry::distance(QPointF(-3, 4), QPointF(0, 0), QPointF(10, 0)), 5);
    EXPECT_DOUBLE_EQ(InkGeometry::distance(QPointF(13, 4), QPointF(0, 0), QPointF(10, 0)), 5);
    // Large coordinates do not overflow the squares.
    EXPECT_DOUBLE_EQ(InkGeometry::distance(QPointF(3e200, 4e200), QPointF(0, 0), QPointF(0, 0)), 5e200);

    struct Segments {
        const char *name;
        QPointF p1, p2, q1, q2;
        double expected;
    };
    // Crossing segments need a test of their own: each end here is about 7.07 from the other
    // segment, yet the distance is 0. Where segments do not cross, the shortest way starts at an
    // end of one of them.
    const Segments cases[] = {
        {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 0},
        {"parallel, one apart", {0, 0}, {10, 0}, {0, 1}, {10, 1}, 1},
        {"touching at an end", {0, 0}, {10, 0}, {10, 0}, {10, 5}, 0},
        {"collinear apart", {0, 0}, {4, 0}, {7, 0}, {9, 0}, 3},
        {"T short of crossing", {0, 0}, {10, 0}, {5, 2}, {5, 8}, 2},
        {"same point", {2, 2}, {2, 2}, {5, 6}, {5, 6}, 5},
    };
    for (const Segments &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(InkGeometry::distance(c.p1, c.p2, c.q1, c.q2), c.expected);
        // Swapping the segments must not change the distance.
        EXPECT_DOUBLE_EQ(InkGeometry::distance(c.q1, c.q2, c.p1, c.p2), c.expected);
    }

    // Infinity for a line without points means that no finite reach can touch it.
    EXPECT_EQ(InkGeometry::distance(QPointF(1, 1), Line{}), std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(InkGeometry::distance(QPointF(4, 5), Line{{1, 1}}), 5);
    // The nearest place is (10, 3), inside the second segment. Measuring to the corners alone
    // would give about 3.6.
    EXPECT_DOUBLE_EQ(InkGeometry::distance(QPointF(12, 3), Line{{0, 0}, {10, 0}, {10, 10}}), 2);
}

TEST(InkGeometry, LocalAndBoardPointAreInverse)
{
    struct Case {
        double rotation;
        double scale;
    };
    for (const Case c : {Case{0, 1}, Case{12, 1.5}, Case{-15, 0.5}, Case{7, 2}, Case{3, 0}, Case{90, 0.01}}) {
        SCOPED_TRACE(testing::Message() << c.rotation << " " << c.scale);
        // The namespace is needed because the new variable is already in scope in its own
        // initializer and hides the function of the same name.
        BoardItem note = test::note(idNumber(1), now, PartnerID::a, {400, 300});
        note.rotationDegrees = c.rotation;
        note.scale = c.scale;
        // The last point lies far outside the note: the conversion does not clamp to the frame.
        for (const QPointF p : {QPointF(400, 300), QPointF(410, 290), QPointF(-50, 1200)}) {
            const QPointF back = InkGeometry::boardPoint(InkGeometry::local(p, note, now), note, now);
            EXPECT_NEAR(back.x(), p.x(), 1e-9);
            EXPECT_NEAR(back.y(), p.y(), 1e-9);
        }
        // The centre is the middle of the local frame.
        const QPointF middle = InkGeometry::local(QPointF(400, 300), note, now);
        EXPECT_NEAR(middle.x(), 140, 1e-9);
        EXPECT_NEAR(middle.y(), 140, 1e-9);
    }

    // Turned 90° clockwise and doubled: local right-of-centre lies below the
    // centre on the board. Scale 0 counts as 0.01.
    BoardItem turned = note(idNumber(2), now, PartnerID::a, {400, 300});
    // The point (150, 140) is 10 right of the middle. Doubled and turned, it lies 20 below, at y
    // 320.
    turned.rotationDegrees = 90;
    turned.scale = 2;
    const QPointF below = InkGeometry::boardPoint(QPointF(150, 140), turned, now);
    EXPECT_NEAR(below.x(), 400, 1e-9);
    EXPECT_NEAR(below.y(), 320, 1e-9);
    // With the least scale of 0.01, 100 from the middle becomes 1 on the board, so y is 301.
    // Without this floor, local() would divide by zero.
    turned.scale = 0;
    const QPointF tiny = InkGeometry::boardPoint(QPointF(240, 140), turned, now);
    EXPECT_NEAR(tiny.y(), 301, 1e-9);
}

TEST(InkGeometry, BoundsAndBoundingBox)
{
    // Half the width is added on each side: 3 around (10, 10) gives 7 to 13.
    EXPECT_EQ(InkGeometry::bounds({stroke({{10, 10}}, 6)}), QRectF(7, 7, 6, 6));
    EXPECT_EQ(InkGeometry::bounds({stroke({}), stroke({})}), std::nullopt);
    EXPECT_EQ(InkGeometry::bounds({}), std::nullopt);
    // The first stroke reaches from -1 to 11 across and -1 to 6 down, the dot from 15 to 25 and
    // -15 to -5. Together that is 26 × 21. The stroke without points adds nothing; counted as a
    // point at the origin it could widen other boxes.
    const auto two = InkGeometry::bounds({stroke({{0, 0}, {10, 5}}, 2), stroke({}), stroke({{20, -10}}, 10)});
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, QRectF(-1, -15, 26, 21));

    EXPECT_EQ(InkGeometry::boundingBox({}), std::nullopt);
    // A single point is a rectangle of no size, not nothing.
    const auto point = InkGeometry::boundingBox({{3, 4}});
    ASSERT_TRUE(point);
    EXPECT_EQ(point->topLeft(), QPointF(3, 4));
    EXPECT_EQ(point->size(), QSizeF(0, 0));
    // The edges come from different points: left and bottom from the second, top from the third,
    // right from the first.
    EXPECT_EQ(InkGeometry::boundingBox({{3, 4}, {-1, 9}, {2, 0}}), QRectF(-1, 0, 4, 9));
}
