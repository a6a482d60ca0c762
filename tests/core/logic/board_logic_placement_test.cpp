/*
 * Checks where a new item lands on the board, how it is tilted and stacked, and when items that
 * expire leave it. Times are passed in as arguments, so the results do not hang on the clock.
 * Placement reads the frames of the items already there, stacking reads their z, and the two
 * expiry functions share one rule: an item counts as expired at its expiry time itself, not just
 * after it.
 */
#include "core/logic/board_logic.h"
#include "logic_fixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillet;
using namespace quillet::test;

namespace {

const Date now = ms(1'700'000'000'000);

// Takes the item by value, so the caller's item keeps its own z.
BoardItem withZ(BoardItem made, qint64 z)
{
    made.z = z;
    return made;
}

} // namespace

TEST(BoardLogicPlacement, SeededTiltFollowsTheIdAlone)
{
    EXPECT_DOUBLE_EQ(BoardLogic::seededTilt(QUuid()), 0.25392137724700703);
    EXPECT_EQ(BoardLogic::seededTilt(QUuid()), 0.25392137724700703);
    const QUuid id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    // Through text and back: an equal id held in another object must give the same tilt.
    EXPECT_EQ(BoardLogic::seededTilt(id), BoardLogic::seededTilt(QUuid(id.toString())));
    // The ids are new on each run, so just the range is checked: -4 may occur, 4 may not.
    for (int n = 0; n < 500; ++n) {
        const double tilt = BoardLogic::seededTilt(QUuid::createUuid());
        EXPECT_GE(tilt, -4);
        EXPECT_LT(tilt, 4);
    }
}

TEST(BoardLogicPlacement, OpenSpotTable)
{
    const Board empty;
    // A note is 280 square, so this one covers 660 to 940 across and 360 to 640 down. A new note
    // at x 1088 starts at 948 and clears it.
    const Board centreNote = boardWith({note(idNumber(1), ms(1), PartnerID::a, {800, 500})});
    // A note whose frame only touches a 100 × 100 candidate at the centre.
    const Board touching = boardWith({note(idNumber(1), ms(1), PartnerID::a, {990, 500})});
    struct Case {
        const char *name;
        QSizeF size;
        const Board *board;
        QPointF expected;
    };
    const Case cases[] = {
        {"empty board, centre", {280, 280}, &empty, {800, 500}},
        {"empty board, large item", {1500, 900}, &empty, {800, 500}},
        // Ring 3's first sample costs 288; (512, 500) ties later and loses.
        {"off a centred note", {280, 280}, &centreNote, {1088, 500}},
        // The upper bound (1600 - 800 - 24) wins over the lower (824).
        {"wider than the board", {1600, 100}, &empty, {776, 500}},
        {"zero size", {0, 0}, &centreNote, {800, 500}},
        {"touching adds no overlap", {100, 100}, &touching, {800, 500}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each coordinate is compared by itself because QPointF's own == is approximate.
        const QPointF spot = BoardLogic::openSpot(c.size, *c.board, now);
        EXPECT_EQ(spot.x(), c.expected.x());
        EXPECT_EQ(spot.y(), c.expected.y());
    }
}

TEST(BoardLogicPlacement, OpenSpotAvoidsAFullMiddle)
{
    // Notes covering the middle push a new note to a clear sample.
    std::vector<BoardItem> items;
    // The three notes stand edge to edge, from 380 to 1220 across and 360 to 640 down.
    for (int i = 0; i < 3; ++i)
        items.push_back(note(idNumber(i + 1), ms(1), PartnerID::a, {520.0 + 280 * i, 500}));
    const QPointF spot = BoardLogic::openSpot({280, 280}, boardWith(items), now);
    const QRectF placed(spot.x() - 140, spot.y() - 140, 280, 280);
    // intersects() is false for rectangles that merely share an edge, so a spot right against a
    // note passes.
    for (const BoardItem &i : items)
        EXPECT_FALSE(placed.intersects(i.frame(now))) << spot.x() << "," << spot.y();
    // A margin of 24 is kept: the board is 1000 high, so the bottom edge may reach 976.
    EXPECT_GE(placed.top(), 24);
    EXPECT_LE(placed.bottom(), 976);
}

TEST(BoardLogicPlacement, NextZAndBumpingZ)
{
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    struct Case {
        std::vector<qint64> zs;
        qint64 next;
    };
    // The next z is one above the highest, even when that is negative, and 1 on an empty board. At
    // the largest qint64 it stays put, since adding one would overflow.
    const Case cases[] = {{{}, 1}, {{3, 7, 7}, 8}, {{-5, -3}, -2}, {{0, top}, top}, {{top - 1}, top}};
    for (const Case &c : cases) {
        std::vector<BoardItem> items;
        for (size_t i = 0; i < c.zs.size(); ++i)
            items.push_back(withZ(note(idNumber(int(i) + 1)), c.zs[i]));
        EXPECT_EQ(BoardLogic::nextZ(boardWith(items)), c.next);
    }

    // An item does not count itself: without it the board is empty, so 42 falls to 1.
    const BoardItem only = withZ(note(idNumber(1)), 42);
    EXPECT_EQ(BoardLogic::bumpingZ(only, boardWith({only})), withZ(only, 1));
    const BoardItem high = withZ(note(idNumber(2)), 99);
    const Board board = boardWith({withZ(note(idNumber(1)), 3), high, withZ(note(idNumber(3)), 5)});
    EXPECT_EQ(BoardLogic::bumpingZ(high, board).z, 6); // comes down to just above the rest
    EXPECT_EQ(BoardLogic::bumpingZ(withZ(note(idNumber(9)), 0), board).z, 100);
    // Bumping stops at the largest value too, so here the item ties with the top one.
    EXPECT_EQ(BoardLogic::bumpingZ(only, boardWith({withZ(note(idNumber(5)), top)})).z, top);
}

TEST(BoardLogicPlacement, ExpiryOpsAtTheCut)
{
    // The cut is `now` at a whole millisecond, rounded half away from zero.
    const Date cut = ms(10'000);
    const auto expiringNote = [](int n, Date expiresAt, Date updatedAt = ms(1000)) {
        return item(idNumber(n), notePayload(expiresAt), updatedAt);
    };
    const Board board = boardWith({
        expiringNote(1, cut),
        note(idNumber(2)), // kept: never expires
        expiringNote(3, ms(10'001)),
        item(idNumber(4), CountdownPayload{ms(1), QStringLiteral("past")}),
        expiringNote(5, ms(9'000), ms(20'000)), // edited after the cut
        expiringNote(6, ms(2'000)),
    });
    // 10000.4 ms rounds to 10000, which takes in note 1, expiring right then, but not note 3 at
    // 10001. Note 5 was edited at 20000, so its delete bears that time; stamped 10000 it would be
    // older than the edit. The ops follow the order of the board.
    EXPECT_EQ(BoardLogic::expiryOps(board, cut.addingSeconds(0.0004)),
              (std::vector<Op>{Op::deleteItem(idNumber(1), cut), Op::deleteItem(idNumber(5), ms(20'000)),
                               Op::deleteItem(idNumber(6), cut)}));
    EXPECT_EQ(BoardLogic::expiryOps(board, cut.addingSeconds(-0.0006)).size(),
              2u); // 9999.4 ms: the first note stays
    // 10000.51 ms rounds up to 10001, so note 3 goes as well, second in board order.
    const auto rounded = BoardLogic::expiryOps(board, ms(10'000).addingSeconds(0.00051));
    ASSERT_EQ(rounded.size(), 4u);
    EXPECT_EQ(rounded[1], Op::deleteItem(idNumber(3), ms(10'001)));
    EXPECT_TRUE(BoardLogic::expiryOps(Board{}, cut).empty());
}

TEST(BoardLogicPlacement, DroppingExpiredKeepsDeletesAndLiveUpserts)
{
    const Date t = ms(50'000);
    const BoardItem expired = item(idNumber(1), notePayload(t));
    const BoardItem live = item(idNumber(2), notePayload(ms(50'001)));
    const std::vector<Op> ops = {Op::upsert(expired), Op::deleteItem(idNumber(1), t), Op::upsert(live),
                                 Op::setBackground(BackgroundID::sage), Op::upsert(note(idNumber(3)))};
    // The upsert that expires at t is dropped. The delete of the same id stays, as do the
    // background and the note without expiry.
    EXPECT_EQ(BoardLogic::droppingExpired(ops, t), (std::vector<Op>{ops[1], ops[2], ops[3], ops[4]}));
    EXPECT_EQ(BoardLogic::droppingExpired(ops, ms(49'999)), ops);
}
