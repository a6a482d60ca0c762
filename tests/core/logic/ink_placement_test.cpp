/*
 * Draws strokes on small boards and checks which doodles InkPlacement returns, what they lie on
 * and where their points fall. The tests of whole strokes build a board with boardWith, draw
 * through placeOn and read the result with doodleOf and expectPoints; others call pieces, split,
 * grow, fits, framed and boardBox directly. Strokes go in as board coordinates and are stored
 * relative to the doodle's top left corner. Many expected numbers therefore follow from a 280 by
 * 280 note centred on (800, 500), whose corner is (660, 360).
 */
#include "core/logic/ink_geometry.h"
#include "core/logic/ink_placement.h"
#include "core/model/board_constants.h"
#include "logic_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillet;
using namespace quillet::test;
using Line = std::vector<QPointF>;

namespace {

const Date now = ms(5'000'000);
const QString ink = QStringLiteral("marker");
const QUuid noteId = idNumber(1);

// Hands out ids 1001, 1002, ... so results can be named.
struct Ids {
    int next = 1001;
    // The returned function keeps a pointer to this object and advances its counter, so the Ids
    // must outlive each use of it.
    InkPlacement::IdMaker maker()
    {
        return [this] { return idNumber(next++); };
    }
};

// The counter starts again at 1001 on each call, so 1001 names the first new doodle of that call.
// Ids therefore repeat between calls: a doodle carried over from one call to the board of the next
// needs another id first.
std::vector<BoardItem> placeOn(const Board &board, const Line &points, PartnerID author = PartnerID::a,
                               double width = 6,
                               const InkPlacement::SurfaceTest &surface = InkPlacement::anySurface)
{
    static Ids ids;
    ids.next = 1001;
    return InkPlacement::place(points, ink, width, board, author, now, surface, ids.maker());
}

// The item must hold a doodle, as the pointer is not checked.
const DoodlePayload &doodleOf(const BoardItem &item)
{
    return *item.payload.doodle();
}

void expectPoints(const InkStroke &stroke, const Line &expected)
{
    // A failed ASSERT leaves only this helper, not the test that called it; here it keeps the loop
    // from reading past the end of a shorter stroke.
    ASSERT_EQ(stroke.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(stroke.points[i].x(), expected[i].x()) << "point " << i;
        EXPECT_DOUBLE_EQ(stroke.points[i].y(), expected[i].y()) << "point " << i;
    }
}

// A zigzag that thinning keeps whole.
Line zigzag(int count)
{
    Line line;
    for (int i = 0; i < count; ++i)
        line.emplace_back(i, i % 2);
    return line;
}

} // namespace

TEST(InkPlacement, AStrokeOnAnEmptyBoardBecomesAFramedGlassDoodle)
{
    const auto placed = placeOn(Board{}, {{100, 100}, {110, 100}});
    ASSERT_EQ(placed.size(), 1u);
    const BoardItem &made = placed[0];
    EXPECT_EQ(made.id, idNumber(1001));
    EXPECT_EQ(made.center, QPointF(105, 100));
    EXPECT_EQ(made.z, 1);
    EXPECT_EQ(made.rotationDegrees, 0);
    EXPECT_EQ(made.scale, 1);
    EXPECT_EQ(made.author, PartnerID::a);
    EXPECT_EQ(made.createdAt, now);
    EXPECT_EQ(made.updatedAt, now);
    const DoodlePayload &doodle = doodleOf(made);
    // The stroke spans 10 across; half the pen's width and a margin of 4 add 7 on each side,
    // giving 24. Its height would be only 14, so it is raised to the least size of 20. The corner
    // is then (93, 90), which puts the first point at (7, 10).
    EXPECT_EQ(doodle.size(), QSizeF(24, 20));
    EXPECT_EQ(doodle.on, std::nullopt);
    ASSERT_EQ(doodle.strokes.size(), 1u);
    EXPECT_EQ(doodle.strokes[0].ink, ink);
    EXPECT_EQ(doodle.strokes[0].width, 6);
    expectPoints(doodle.strokes[0], {{7, 10}, {17, 10}});

    EXPECT_TRUE(placeOn(Board{}, {}).empty());
}

TEST(InkPlacement, WhereAStrokeStartsDecidesItsItem)
{
    // The note covers 660 to 940 across. The first stroke starts well left of it and ends in its
    // middle, yet stays a single glass doodle: only the start counts. In the other cases a second
    // item lies above the note at the starting point. A now-playing record or a carousel stops the
    // ink from reaching the note, while a location window or a doodle lets it through.
    const BoardItem theNote = note(noteId, ms(1), PartnerID::a, {800, 500}, 1);
    struct Case {
        const char *name;
        std::vector<BoardItem> items;
        Line stroke;
        std::optional<QUuid> on; // of the one doodle made
    };
    const Case cases[] = {
        {"starts on the glass, crosses the note", {theNote}, {{300, 500}, {800, 500}}, std::nullopt},
        {"starts on a now-playing record",
         {theNote,
          item(idNumber(2), NowPlayingSlotPayload{PartnerID::a}, ms(1), PartnerID::a, {800, 500}, 2)},
         {{800, 500}, {810, 510}},
         std::nullopt},
        {"starts on a carousel",
         {theNote, item(idNumber(2), CarouselPayload{}, ms(1), PartnerID::a, {800, 500}, 2)},
         {{800, 500}, {810, 510}},
         std::nullopt},
        {"a location window is passed over",
         {theNote, item(idNumber(2), LocationPayload{PartnerID::b}, ms(1), PartnerID::a, {800, 500}, 2)},
         {{800, 500}, {810, 510}},
         noteId},
        {"a doodle is passed over",
         {theNote, doodle(idNumber(2), {stroke({{1, 1}})}, std::nullopt, ms(1), PartnerID::a, {600, 600},
                          {800, 500}, 2)},
         {{800, 500}, {810, 510}},
         noteId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = placeOn(boardWith(c.items), c.stroke);
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(doodleOf(placed[0]).on, c.on);
    }
}

TEST(InkPlacement, FromANoteOutOntoTheGlassTheTwoPartsShareTheMidpoint)
{
    const Board board = boardWith({note(noteId, ms(1), PartnerID::a, {800, 500}, 1)});
    // Only two points go in, yet the parts meet at 941 and not at 900, halfway between them. The
    // stroke has to be filled in with closer points before it is split, or the joint would fall
    // far from the note's edge.
    const auto placed = placeOn(board, {{800, 500}, {1000, 500}});
    ASSERT_EQ(placed.size(), 2u);

    const BoardItem &onNote = placed[0];
    EXPECT_EQ(doodleOf(onNote).on, noteId);
    EXPECT_EQ(doodleOf(onNote).size(), QSizeF(280, 280));
    EXPECT_EQ(onNote.center, QPointF(800, 500));
    EXPECT_EQ(onNote.z, 2);
    // Thinning has removed the filled-in points again, leaving the ends. The joint is stored at
    // 941 - 660 = 281, so a stroke may run slightly past its doodle's width of 280.
    ASSERT_EQ(doodleOf(onNote).strokes.size(), 1u);
    // The last point on the note is 940, the first off it 942: they meet at 941.
    expectPoints(doodleOf(onNote).strokes[0], {{140, 140}, {281, 140}});

    const BoardItem &onGlass = placed[1];
    EXPECT_EQ(doodleOf(onGlass).on, std::nullopt);
    EXPECT_EQ(onGlass.z, 3); // above the new doodle on the note
    // Adding the frame's corner to a stored point gives its board position. This short form holds
    // because a new doodle has no rotation and a scale of 1.
    const QRectF frame(onGlass.center.x() - doodleOf(onGlass).width / 2,
                       onGlass.center.y() - doodleOf(onGlass).height / 2, doodleOf(onGlass).width,
                       doodleOf(onGlass).height);
    ASSERT_EQ(doodleOf(onGlass).strokes.size(), 1u);
    const QPointF first = doodleOf(onGlass).strokes[0].points.front() + frame.topLeft();
    EXPECT_EQ(first, QPointF(941, 500));
    EXPECT_EQ(doodleOf(onGlass).strokes[0].points.back() + frame.topLeft(), QPointF(1000, 500));
}

TEST(InkPlacement, AnItemAboveTheTargetSendsItsPartToTheGlass)
{
    // A countdown chip (300 × 88) lies across the note's middle.
    const Board board = boardWith(
        {note(noteId, ms(1), PartnerID::a, {800, 500}, 1),
         item(idNumber(2), CountdownPayload{ms(1), QString()}, ms(1), PartnerID::a, {800, 500}, 2)});
    // The chip spans 456 to 544 down the board. The stroke started on the note, so the part over
    // the chip goes to the glass and not to the chip, and the two parts on the note become two
    // strokes of one doodle.
    const auto placed = placeOn(board, {{800, 400}, {800, 600}});
    ASSERT_EQ(placed.size(), 2u);
    const DoodlePayload &onNote = doodleOf(placed[0]);
    EXPECT_EQ(onNote.on, noteId);
    ASSERT_EQ(onNote.strokes.size(), 2u);
    expectPoints(onNote.strokes[0], {{140, 40}, {140, 95}}); // down to 455, the chip starts at 456
    // The chip's lower edge still belongs to it: 544 is on the chip and 546 is off, so they meet
    // at 545, which is 185 below the note's top at 360.
    expectPoints(onNote.strokes[1], {{140, 185}, {140, 240}});
    const DoodlePayload &glass = doodleOf(placed[1]);
    ASSERT_EQ(glass.strokes.size(), 1u);
    const QPointF origin = placed[1].center - QPointF(glass.width / 2, glass.height / 2);
    EXPECT_EQ(glass.strokes[0].points.front() + origin, QPointF(800, 455));
    EXPECT_EQ(glass.strokes[0].points.back() + origin, QPointF(800, 545));
}

TEST(InkPlacement, TheSurfaceTestDecidesWhereInkLands)
{
    // A sticker whose left half is clear lies over the note.
    const BoardItem sticker =
        item(idNumber(2), StickerPayload{idNumber(99), 1}, ms(1), PartnerID::a, {800, 500}, 2);
    const Board board = boardWith({note(noteId, ms(1), PartnerID::a, {800, 500}, 1), sticker});
    // The point arrives in the item's own space, measured from its left edge, so half the width is
    // the sticker's middle. Items of other kinds take ink everywhere.
    const InkPlacement::SurfaceTest clearOnTheLeft = [](const BoardItem &i, QPointF local) {
        return i.kind() != ItemKind::sticker || local.x() >= i.size(ms(1)).width() / 2;
    };
    // Both points are left of the sticker's middle at 800, so the test turns the sticker down and
    // the search goes on to the note beneath.
    const auto throughTheClearPart =
        placeOn(board, {{790, 500}, {780, 500}}, PartnerID::a, 6, clearOnTheLeft);
    ASSERT_EQ(throughTheClearPart.size(), 1u);
    EXPECT_EQ(doodleOf(throughTheClearPart[0]).on, noteId);
    const auto onTheSticker = placeOn(board, {{810, 500}, {820, 500}}, PartnerID::a, 6, clearOnTheLeft);
    ASSERT_EQ(onTheSticker.size(), 1u);
    EXPECT_EQ(doodleOf(onTheSticker[0]).on, sticker.id);
}

TEST(InkPlacement, JoiningTheDrawersOwnDoodleOnTheTarget)
{
    const BoardItem theNote = note(noteId, ms(1), PartnerID::a, {800, 500}, 1);
    const InkStroke old = stroke({{10, 10}, {20, 20}});
    // These doodles have the note's own size and centre, so joined ink needs no scaling and the
    // new points can be compared directly.
    const auto own = [&](int n, qint64 z, PartnerID author = PartnerID::a) {
        return doodle(idNumber(n), {old}, noteId, ms(1), author, {280, 280}, {800, 500}, z);
    };
    const Line line = {{800, 500}, {810, 500}};
    struct Case {
        const char *name;
        std::vector<BoardItem> items;
        QUuid expected;
    };
    // Holds as many strokes as a doodle may, so one more would not fit. The ink must then start a
    // new doodle instead of being lost.
    BoardItem full = own(2, 5);
    full.payload.doodle()->strokes.assign(BoardSpec::maxStrokesPerDoodle, old);
    const Case cases[] = {
        {"only the other person's doodle", {theNote, own(2, 5, PartnerID::b)}, idNumber(1001)},
        {"the higher of two", {theNote, own(2, 5), own(3, 7)}, idNumber(3)},
        {"equal z, the earlier", {theNote, own(3, 7), own(2, 7)}, idNumber(3)},
        {"a full doodle is not joined", {theNote, full}, idNumber(1001)},
    };
    // With equal z the order of the items on the board decides, not the id: 3 comes before 2 in
    // the list and wins.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = placeOn(boardWith(c.items), line);
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0].id, c.expected);
        EXPECT_EQ(placed[0].updatedAt, now);
        const DoodlePayload &d = doodleOf(placed[0]);
        EXPECT_EQ(d.on, noteId);
        // Id 1001 can only come from the id maker, so it marks a new doodle. Otherwise the old
        // stroke must still come first, unchanged, with the new one after it.
        if (c.expected == idNumber(1001)) {
            EXPECT_EQ(d.strokes.size(), 1u);
            EXPECT_EQ(placed[0].createdAt, now);
        } else {
            ASSERT_EQ(d.strokes.size(), 2u);
            EXPECT_EQ(d.strokes[0], old);
            expectPoints(d.strokes[1], {{140, 140}, {150, 140}});
        }
    }
}

TEST(InkPlacement, JoinedInkIsScaledIntoTheDoodlesOwnSpace)
{
    // An older doodle of 140 × 140 over a 280 × 280 note: ink is halved.
    const BoardItem small = doodle(idNumber(2), {stroke({{1, 1}})}, noteId, ms(1), PartnerID::a, {140, 140});
    const auto placed = placeOn(boardWith({note(noteId, ms(1), PartnerID::a, {800, 500}, 1), small}),
                                {{800, 500}, {810, 500}});
    ASSERT_EQ(placed.size(), 1u);
    // On the note the stroke runs from 140 to 150 across; at half size that is 70 to 75.
    expectPoints(doodleOf(placed[0]).strokes.back(), {{70, 70}, {75, 70}});
}

TEST(InkPlacement, ANearbyGlassDoodleGrowsAndKeepsItsOldInkInPlace)
{
    auto first = placeOn(Board{}, {{100, 100}, {110, 100}});
    ASSERT_EQ(first.size(), 1u);
    // Without a new id the carried-over doodle would be 1001, the same as any doodle the next
    // calls make, and the comparisons below could not tell joining from starting afresh.
    first[0].id = idNumber(50);
    const auto grown = placeOn(boardWith(first), {{60, 100}, {70, 100}});
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0].id, first[0].id);
    EXPECT_EQ(grown[0].createdAt, first[0].createdAt);
    const DoodlePayload &d = doodleOf(grown[0]);
    // The old frame runs from 93 to 117 and the new stroke needs 53 to 77, so together they span
    // 53 to 117: 64 wide, with its centre at 85.
    EXPECT_EQ(d.size(), QSizeF(64, 20));
    EXPECT_EQ(grown[0].center, QPointF(85, 100));
    ASSERT_EQ(d.strokes.size(), 2u);
    expectPoints(d.strokes[0], {{47, 10}, {57, 10}}); // shifted right by the 40 it grew to the left
    expectPoints(d.strokes[1], {{7, 10}, {17, 10}});
    // Old ink is where it was on the board.
    const QPointF oldStart = InkGeometry::boardPoint(d.strokes[0].points[0], grown[0], now);
    EXPECT_EQ(oldStart, QPointF(100, 100));

    // Rectangles that only touch count as meeting: the doodle's box grown by
    // 36 ends at 153, where the stroke's reach (its box grown by 6) begins.
    EXPECT_EQ(placeOn(boardWith(first), {{159, 100}, {169, 100}})[0].id, first[0].id);
    EXPECT_NE(placeOn(boardWith(first), {{159.01, 100}, {169, 100}})[0].id, first[0].id);

    // The other person's doodle, or one too far away, is left alone.
    EXPECT_NE(placeOn(boardWith(first), {{60, 100}, {70, 100}}, PartnerID::b)[0].id, first[0].id);
    EXPECT_NE(placeOn(boardWith(first), {{300, 100}, {310, 100}})[0].id, first[0].id);
}

TEST(InkPlacement, OnlyTheTopmostNearbyGlassDoodleIsTried)
{
    const auto glassDoodle = [](int n, qint64 z, size_t strokes) {
        BoardItem made = doodle(idNumber(n), {}, std::nullopt, ms(1), PartnerID::a, {24, 20}, {105, 100}, z);
        made.payload.doodle()->strokes.assign(strokes, stroke({{7, 10}, {17, 10}}));
        return made;
    };
    // The doodles end at 110 down the board and this stroke lies at 130, near enough to join.
    // Distance is therefore not why the upper doodle is refused.
    const Line line = {{100, 130}, {110, 130}};
    // The z 9 doodle already holds 400 strokes, so joining it would go over.
    const auto placed = placeOn(boardWith({glassDoodle(2, 3, 1), glassDoodle(3, 9, 400)}), line);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].id, idNumber(1001));
    // The new doodle goes one above the highest item. The one at z 3 had room for the stroke but
    // is not considered once the topmost has refused.
    EXPECT_EQ(placed[0].z, 10);
    // Without it, the lower one takes the ink.
    EXPECT_EQ(placeOn(boardWith({glassDoodle(2, 3, 1)}), line)[0].id, idNumber(2));

    // Growing past 2000 points is refused in the same way.
    BoardItem wide = glassDoodle(4, 9, 1);
    wide.payload.doodle()->width = 1990;
    // The doodle runs from 5 to 1995. The stroke ends at 2006 and needs 7 more for pen and margin,
    // so the grown frame would reach 2013 and be 2008 wide.
    wide.center = QPointF(1000, 100);
    const auto beyond = placeOn(boardWith({wide}), {{1996, 100}, {2006, 100}});
    EXPECT_EQ(beyond[0].id, idNumber(1001));
    // Asking grow directly shows that the refusal comes from there, and that place answers it with
    // a new doodle.
    EXPECT_FALSE(InkPlacement::grow(wide, {{false, {{1996, 100}, {2006, 100}}}}, ink, 6, now));
}

TEST(InkPlacement, PiecesSplitAt2000PointsSharingTheirJoints)
{
    struct Case {
        int points;
        std::vector<size_t> sizes;
    };
    // Each piece after the first repeats the last point of the one before, so it adds at most 1999
    // new points. For 4001 the pieces cover points 0 to 1999, 1999 to 3998 and 3998 to 4000, the
    // last holding 3.
    for (const Case &c : {Case{4001, {2000, 2000, 3}}, Case{2000, {2000}}, Case{2001, {2000, 2}},
                          Case{1, {1}}, Case{0, {}}}) {
        SCOPED_TRACE(c.points);
        const Line line = zigzag(c.points);
        // Makes sure the zigzag survives thinning whole; if points were dropped, the expected
        // piece sizes would no longer follow from the count.
        ASSERT_EQ(InkGeometry::simplify(line, InkPlacement::tolerance).size(), line.size());
        const auto strokes = InkPlacement::pieces(line, ink, 4);
        ASSERT_EQ(strokes.size(), c.sizes.size());
        for (size_t i = 0; i < strokes.size(); ++i) {
            EXPECT_EQ(strokes[i].points.size(), c.sizes[i]);
            if (i > 0) {
                EXPECT_EQ(strokes[i].points.front(), strokes[i - 1].points.back());
            }
        }
    }
    // Coordinates land on the quarter point, halves away from zero.
    const auto rounded = InkPlacement::pieces({{0.125, -0.125}, {1.3, 2.2}}, ink, 4);
    expectPoints(rounded[0], {{0.25, -0.25}, {1.25, 2.25}});
}

TEST(InkPlacement, ADotOnTheGlassIsFramedTo20Points)
{
    const auto placed = placeOn(Board{}, {{50, 60}}, PartnerID::b, 2);
    ASSERT_EQ(placed.size(), 1u);
    // Pen and margin give only 10 across, so the frame is widened to 20 around the dot, which
    // lands at (10, 10).
    EXPECT_EQ(doodleOf(placed[0]).size(), QSizeF(20, 20));
    EXPECT_EQ(placed[0].center, QPointF(50, 60));
    ASSERT_EQ(doodleOf(placed[0]).strokes.size(), 1u);
    expectPoints(doodleOf(placed[0]).strokes[0], {{10, 10}});
    // Off the whole point, rounding the far edges up makes it 21 across.
    const auto off = placeOn(Board{}, {{50.3, 60.1}}, PartnerID::b, 2);
    // The dot is first rounded to (50.25, 60). Across, 40.25 to 60.25 widens to 40 to 61, which is
    // 21; down, 50 to 70 is already whole and stays 20. Framing the unrounded 60.1 would have
    // given 21 both ways.
    EXPECT_EQ(doodleOf(off[0]).size(), QSizeF(21, 20));
}

TEST(InkPlacement, EveryStoredCoordinateIsAQuarterPoint)
{
    const Board board = boardWith({note(noteId, ms(1), PartnerID::a, {800, 500}, 1)});
    Line wobbly;
    for (int i = 0; i < 300; ++i)
        wobbly.emplace_back(700 + i * 1.37, 500 + 40 * std::sin(i * 0.173));
    const auto placed = placeOn(board, wobbly);
    // The wave starts on the note and leaves it past 940, staying between 460 and 540 down, so it
    // gives one doodle on the note and one on the glass. The joints and thinned points of both
    // must lie on the grid.
    ASSERT_EQ(placed.size(), 2u);
    for (const BoardItem &made : placed) {
        EXPECT_TRUE(InkPlacement::fits(made));
        for (const InkStroke &s : doodleOf(made).strokes) {
            for (const QPointF &p : s.points) {
                // Multiplying by 4 is exact for these doubles, so plain equality is enough to show
                // a whole number of quarters.
                EXPECT_EQ(p.x() * 4, std::round(p.x() * 4));
                EXPECT_EQ(p.y() * 4, std::round(p.y() * 4));
            }
        }
    }
}

TEST(InkPlacement, SplitTable)
{
    const auto rightOfZero = [](QPointF p) { return p.x() > 0; };
    using Runs = std::vector<InkPlacement::Run>;
    EXPECT_EQ(InkPlacement::split({}, rightOfZero), Runs{});
    EXPECT_EQ(InkPlacement::split({{1, 0}, {2, 0}}, rightOfZero), (Runs{{true, {{1, 0}, {2, 0}}}}));
    // Each change of side adds the midpoint to both neighbouring runs: (-1, 0) and (1, 0) meet at
    // (0, 0), (3, 2) and (-3, 2) at (0, 2). A joint is not tested itself; x = 0 fails the test
    // here, yet it also belongs to the true run.
    EXPECT_EQ(InkPlacement::split({{-1, 0}, {1, 0}, {3, 2}, {-3, 2}}, rightOfZero),
              (Runs{{false, {{-1, 0}, {0, 0}}},
                    {true, {{0, 0}, {1, 0}, {3, 2}, {0, 2}}},
                    {false, {{0, 2}, {-3, 2}}}}));
}

TEST(InkPlacement, DrawableKindsAndFits)
{
    for (const ItemKind kind : allCases<ItemKind>()) {
        // A kind added to ItemKind is expected to take ink unless it is listed here.
        const bool expected = kind != ItemKind::nowPlayingSlot && kind != ItemKind::location &&
                              kind != ItemKind::doodle && kind != ItemKind::carousel;
        EXPECT_EQ(InkPlacement::isDrawable(kind), expected) << toString(kind).toStdString();
    }

    BoardItem d = doodle(idNumber(1), {});
    d.payload.doodle()->strokes.assign(400, stroke({{1, 1}}));
    EXPECT_TRUE(InkPlacement::fits(d));
    d.payload.doodle()->strokes.push_back(stroke({{1, 1}}));
    EXPECT_FALSE(InkPlacement::fits(d));
    // Over the byte budget with few strokes.
    Line tall;
    for (int i = 0; i < 5000; ++i)
        tall.emplace_back(i, (i % 2) * 1000);
    const BoardItem heavy = doodle(idNumber(2), {stroke(tall)});
    // Shows that this single stroke really is over the byte budget, so the refusal below cannot
    // come from the stroke count.
    EXPECT_GT(Wire::encode(heavy).size(), BoardSpec::doodleBudgetBytes);
    EXPECT_FALSE(InkPlacement::fits(heavy));
    EXPECT_FALSE(InkPlacement::fits(note(idNumber(3))));
    EXPECT_FALSE(InkPlacement::fits(doodle(idNumber(4), {stroke({})}))); // no wire form
}

TEST(InkPlacement, BoardBoxIncludesRotation)
{
    BoardItem turned = note(noteId, ms(1), PartnerID::a, {800, 500});
    turned.rotationDegrees = 45;
    const QRectF box = InkPlacement::boardBox(turned, now);
    // A 280 square turned by 45 degrees reaches half its diagonal from the centre, about 198
    // instead of 140.
    const double half = 140 * std::sqrt(2.0);
    EXPECT_NEAR(box.left(), 800 - half, 1e-9);
    EXPECT_NEAR(box.bottom(), 500 + half, 1e-9);
    // Across, a margin of 4 gives -3.5 to 34.7, rounded outwards to -4 and 35, so 39 wide. Down,
    // the margin gives a height of only 9, so the frame becomes 20 around the middle at 1, from -9
    // to 11.
    EXPECT_EQ(InkPlacement::framed(QRectF(0.5, 0.5, 30.2, 1)), QRectF(-4, -9, 39, 20));
}
