/*
 * Follows a rub of the eraser from the board's doodles to the changed items. lines() lays the
 * strokes out in board coordinates, touched() finds those within reach of one eraser movement and
 * names them by doodle id and stroke index, and erasing() turns these names into doodles that keep
 * some strokes and doodles left with none. The indexes refer to the strokes as they stood when the
 * lines were made, so the same board has to be given to the first and last step. The last test
 * runs the three in that order.
 */
#include "core/logic/ink_eraser.h"
#include "core/logic/ink_geometry.h"
#include "logic_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillet;
using namespace quillet::test;
using Line = std::vector<QPointF>;

namespace {

const Date now = ms(7'000'000);

InkStroke named(double x)
{
    // Strokes told apart by where they are.
    return stroke({{x, 0}, {x, 10}});
}

// Turning and scaling go through floating point, so laid-out points are compared within a small
// margin.
void expectNear(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

} // namespace

TEST(InkEraser, ErasingTable)
{
    const QUuid d = idNumber(1);
    const BoardItem four = doodle(d, {named(1), named(2), named(3), named(4)});
    const BoardItem single = doodle(idNumber(2), {named(1)});
    const Board board = boardWith({four, single, note(idNumber(3))});
    // A doodle that loses some strokes keeps the rest in their order and is stamped with the time
    // of the erasing.
    BoardItem keptBD = four;
    keptBD.payload.doodle()->strokes = {named(2), named(4)};
    keptBD.updatedAt = now;
    BoardItem keptD = four;
    keptD.payload.doodle()->strokes = {named(4)};
    keptD.updatedAt = now;

    struct Case {
        const char *name;
        QSet<InkRef> refs;
        InkEraser::Erased expected;
    };
    // Indexes count the strokes before the erasing. Taking 0 and 2 from four leaves the second and
    // fourth; if the list closed up after the first removal, index 2 would hit the fourth instead.
    // A doodle that loses its last stroke is returned as it was, with its old time and its stroke.
    // Refs that match nothing are passed over, even beside ones that match.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"strokes 0 and 2", {{d, 0}, {d, 2}}, {{keptBD}, {}}},
        {"the only stroke", {{single.id, 0}}, {{}, {single}}},
        {"a doodle not on the board", {{idNumber(9), 0}}, {}},
        {"an item that is no doodle", {{idNumber(3), 0}}, {}},
        {"indexes that name no stroke", {{d, 4}, {d, -1}, {d, 1000}}, {}},
        {"with and without a stroke", {{d, 0}, {d, 1}, {d, 2}, {d, 7}}, {{keptD}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InkEraser::erasing(c.refs, board, now), c.expected);
    }
}

TEST(InkEraser, ResultsAreSortedByTheIdsText)
{
    // By text the order is 09, 0a, a0, f0. The ids are listed in another order, and a QSet has no
    // fixed order of its own, so the result has to be sorted.
    const QUuid ids[] = {QUuid::fromString(QStringLiteral("f0000000-0000-4000-8000-000000000000")),
                         QUuid::fromString(QStringLiteral("0a000000-0000-4000-8000-000000000000")),
                         QUuid::fromString(QStringLiteral("09000000-0000-4000-8000-000000000000")),
                         QUuid::fromString(QStringLiteral("a0000000-0000-4000-8000-000000000000"))};
    std::vector<BoardItem> items;
    QSet<InkRef> refs;
    for (const QUuid &id : ids) {
        items.push_back(doodle(id, {named(1), named(2)}));
        refs.insert({id, 0});
        // These doodles have one stroke and end up in the emptied list. Their ids are random, so
        // below just their order is checked.
        items.push_back(doodle(QUuid::createUuid(), {named(1)}));
        refs.insert({items.back().id, 0});
    }
    const auto erased = InkEraser::erasing(refs, boardWith(items), now);
    ASSERT_EQ(erased.kept.size(), 4u);
    ASSERT_EQ(erased.emptied.size(), 4u);
    EXPECT_EQ(erased.kept[0].id, ids[2]);
    EXPECT_EQ(erased.kept[1].id, ids[1]);
    EXPECT_EQ(erased.kept[2].id, ids[3]);
    EXPECT_EQ(erased.kept[3].id, ids[0]);
    for (size_t i = 1; i < erased.emptied.size(); ++i)
        EXPECT_LT(erased.emptied[i - 1].id.toString(), erased.emptied[i].id.toString());
}

TEST(InkEraser, TouchedTable)
{
    const QUuid d = idNumber(1);
    // A line is within reach when its distance to the eraser's path is at most half its width plus
    // the radius: 3 + 12 = 15 for the first, 2 + 12 = 14 for the dot.
    const std::vector<InkLine> lines = {
        {d, 0, {{0, 0}, {100, 0}}, 6},
        {d, 1, {{500, 500}}, 4}, // a dot
        {d, 2, {}, 50},          // no points: never touched
        {d, 3, {{0, 300}, {0, 400}}, 0},
    };
    struct Case {
        const char *name;
        QPointF from, to;
        double radius;
        QSet<InkRef> expected;
    };
    // The point (112, 9) lies 12 across and 9 down from the end (100, 0), so exactly 15 away. In
    // the crossing case neither end of the movement is on the line; the path between them has to
    // be tested. The long sweep runs along the diagonal through (0, 0) and (500, 500), and one
    // call reports both lines.
    const Case cases[] = {
        {"exactly width / 2 + radius away", {50, 15}, {60, 15}, 12, {{d, 0}}},
        {"just beyond", {50, 15.000001}, {60, 15.000001}, 12, {}},
        {"past the end", {112, 9}, {112, 9}, 12, {{d, 0}}},
        {"the dot", {500, 514}, {520, 514}, 12, {{d, 1}}},
        {"past the dot", {500, 514.1}, {520, 514.1}, 12, {}},
        {"crossing with radius 0", {-5, 350}, {5, 350}, 0, {{d, 3}}},
        {"a standing eraser on a line's end", {0, 0}, {0, 0}, 0, {{d, 0}}},
        {"a long sweep", {-50, -50}, {520, 520}, 1, {{d, 0}, {d, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InkEraser::touched(c.from, c.to, c.radius, lines), c.expected);
    }
    EXPECT_TRUE(InkEraser::touched({0, 0}, {1, 1}, 12, {}).isEmpty());
}

TEST(InkEraser, LinesOfGlassDoodlesFollowTheDoodle)
{
    // Points count from the top left of the 20 × 10 doodle, whose middle (10, 5) lies at (300,
    // 200). The first is 10 left of and 5 above the middle; doubled, that gives (280, 190).
    BoardItem glass = doodle(idNumber(1), {stroke({{0, 0}, {20, 10}}, 4), stroke({{10, 5}}, 8)}, std::nullopt,
                             ms(1), PartnerID::a, {20, 10}, {300, 200});
    glass.scale = 2; // the item's scale moves the points but not the width
    const auto lines = InkEraser::lines(boardWith({glass}), now);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].doodle, glass.id);
    EXPECT_EQ(lines[0].index, 0);
    EXPECT_EQ(lines[0].width, 4);
    ASSERT_EQ(lines[0].points.size(), 2u);
    expectNear(lines[0].points[0], {280, 190});
    expectNear(lines[0].points[1], {320, 210});
    EXPECT_EQ(lines[1].index, 1);
    EXPECT_EQ(lines[1].width, 8);
    expectNear(lines[1].points[0], {300, 200});
}

TEST(InkEraser, LinesOfDoodlesOnItemsFollowTheItem)
{
    // A doodle of 150 × 88 on a 300 × 88 countdown: stretched by 2 across, 1.5
    // times as wide.
    const BoardItem chip =
        item(idNumber(1), CountdownPayload{ms(1), QString()}, ms(1), PartnerID::a, {400, 300});
    // The doodle's own centre (9, 9) plays no part once it lies on an item. Its width grows by the
    // mean of the stretches, 2 across and 1 down: 4 × 1.5 = 6. The point (75, 44) is the doodle's
    // middle and lands on the chip's.
    const BoardItem onChip =
        doodle(idNumber(2), {stroke({{0, 0}, {75, 44}}, 4)}, chip.id, ms(1), PartnerID::a, {150, 88}, {9, 9});
    const BoardItem orphan = doodle(idNumber(3), {stroke({{0, 0}})}, idNumber(99));
    // The orphan's item is not on the board, so it gives no line. The doodle stands before its
    // chip in the list: finding the item must not depend on order.
    auto lines = InkEraser::lines(boardWith({orphan, onChip, chip}), now);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].doodle, onChip.id);
    EXPECT_EQ(lines[0].width, 6);
    expectNear(lines[0].points[0], {250, 256});
    expectNear(lines[0].points[1], {400, 300});

    // Turned and scaled with its note.
    BoardItem turned = note(idNumber(4), ms(1), PartnerID::a, {800, 500});
    turned.rotationDegrees = 90;
    turned.scale = 1.5;
    // The second point is 100 right of the note's middle; scaled to 150 and turned a quarter
    // clockwise, it lies 150 below.
    const BoardItem onNote = doodle(idNumber(5), {stroke({{140, 140}, {240, 140}}, 6)}, turned.id);
    lines = InkEraser::lines(boardWith({turned, onNote}), now);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].width, 6); // the note's scale does not widen the line
    expectNear(lines[0].points[0], {800, 500});
    expectNear(lines[0].points[1], {800, 650});
    // Each laid-out point is the note's own board point of the doodle point.
    expectNear(lines[0].points[1], InkGeometry::boardPoint({240, 140}, turned, now));

    // An eraser on the board finds it; one on the orphan's old place does not.
    EXPECT_EQ(InkEraser::touched({790, 640}, {790, 640}, 12, lines), (QSet<InkRef>{{onNote.id, 0}}));
}

TEST(InkEraser, ARubEndToEnd)
{
    const BoardItem theNote = note(idNumber(1), ms(1), PartnerID::a, {800, 500});
    const BoardItem mine = doodle(
        idNumber(2), {stroke({{10, 10}, {270, 10}}), stroke({{10, 270}, {270, 270}})}, theNote.id, ms(2));
    const BoardItem dot =
        doodle(idNumber(3), {stroke({{10, 10}})}, std::nullopt, ms(2), PartnerID::b, {20, 20}, {100, 100});
    const Board board = boardWith({theNote, mine, dot});
    // The note's top left is (660, 360), so its two lines run at y 370 and 630. The movement from
    // 300 to 400 crosses the first and stays far from the second.
    const auto lines = InkEraser::lines(board, now);
    // Down across the top line of the note, then over the dot.
    QSet<InkRef> rubbed = InkEraser::touched({800, 300}, {800, 400}, 12, lines);
    // One rub is made of several movements; their refs are gathered first and erased together.
    rubbed.unite(InkEraser::touched({100, 100}, {100, 100}, 12, lines));
    const auto erased = InkEraser::erasing(rubbed, board, now);
    ASSERT_EQ(erased.kept.size(), 1u);
    EXPECT_EQ(erased.kept[0].payload.doodle()->strokes,
              std::vector<InkStroke>{mine.payload.doodle()->strokes[1]});
    EXPECT_EQ(erased.kept[0].updatedAt, now);
    // The dot belongs to the other partner and is erased all the same. It comes back unstamped.
    EXPECT_EQ(erased.emptied, std::vector<BoardItem>{dot});
}
