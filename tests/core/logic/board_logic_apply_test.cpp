/*
 * Runs batches of operations through BoardLogic::apply on small boards and checks the four things
 * it gives back: the items, the tombstones, the applied and refused operations, and the board's
 * time. The cases pin down the order of the checks: batch size first, then an item's shape and
 * encoded size, and after those its tombstone, its age against the copy on the board, and the item
 * cap. Operations run in order, each on the board the earlier ones left. The last tests hold the
 * moving forms to the same results and fix the names of the refusal reasons.
 */
#include "core/logic/board_logic.h"
#include "core/model/board_constants.h"
#include "logic_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillet;
using namespace quillet::test;
using BoardLogic::RejectionReason;

namespace {

// Later than the times most operations here carry, so a board time of 9000 shows that the batch's
// time was used and not an operation's own.
const Date batchTime = ms(9000);

BoardLogic::ApplyResult applyOps(const std::vector<Op> &ops, const Board &board)
{
    return BoardLogic::apply(ops, board, batchTime);
}

// A countdown whose item JSON is exactly `bytes` long.
BoardItem countdownOfLength(const QUuid &id, qsizetype bytes, Date updatedAt = ms(1000))
{
    // The item is encoded once with an empty label to learn its fixed cost, then the label fills
    // the rest. An "x" is one byte in JSON and needs no escape, so each letter adds exactly one
    // byte. The length asked for must be at least that fixed cost.
    BoardItem made = item(id, CountdownPayload{ms(5), QString()}, updatedAt);
    const qsizetype base = Wire::encode(made).size();
    made.payload.countdown()->label = QString(bytes - base, QLatin1Char('x'));
    return made;
}

} // namespace

TEST(BoardLogicApply, AnEmptyBatchChangesNothing)
{
    const Board board = fullBoard(3);
    const auto result = applyOps({}, board);
    EXPECT_EQ(result.board, board);
    EXPECT_TRUE(result.applied.empty());
    EXPECT_TRUE(result.rejected.empty());
}

TEST(BoardLogicApply, BatchCapAt100Operations)
{
    const Board board = fullBoard(2);
    for (const int count : {100, 101}) {
        SCOPED_TRACE(count);
        std::vector<Op> ops;
        // These ids aren't on the board, so each accepted delete shows up as one new tombstone,
        // which makes 100 operations countable as 100 tombstones.
        for (int i = 0; i < count; ++i)
            ops.push_back(Op::deleteItem(idNumber(1000 + i), ms(2000 + i)));
        const auto result = applyOps(ops, board);
        if (count == 100) {
            EXPECT_EQ(result.applied.size(), 100u);
            EXPECT_TRUE(result.rejected.empty());
            EXPECT_EQ(result.board.tombstones.size(), 100);
            continue;
        }
        // One operation too many refuses the whole batch, not just the last one: nothing is
        // applied, and all 101 come back in order with their own index.
        EXPECT_EQ(result.board, board);
        EXPECT_TRUE(result.applied.empty());
        ASSERT_EQ(result.rejected.size(), 101u);
        for (qint64 i = 0; i < 101; ++i)
            EXPECT_EQ(result.rejected[i],
                      (BoardLogic::RejectedOp{i, ops[i], RejectionReason::batchCapExceeded}));
    }
}

TEST(BoardLogicApply, RotationAndScaleChecks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rotation;
        double scale;
        std::optional<RejectionReason> reason;
    };
    // Both limits are inclusive: 15 and -15 degrees pass, and so do scales 0.5 and 2. NaN compares
    // false with everything, so a check written as "refuse if above the limit" would let it
    // through; these rows guard against that.
    const Case cases[] = {
        {15, 1, std::nullopt},
        {-15, 1, std::nullopt},
        {15.000001, 1, RejectionReason::invalidRotation},
        {nan, 1, RejectionReason::invalidRotation},
        {-inf, 1, RejectionReason::invalidRotation},
        {0, 0.5, std::nullopt},
        {0, 2, std::nullopt},
        {0, 0.49, RejectionReason::invalidScale},
        {0, 2.01, RejectionReason::invalidScale},
        {0, nan, RejectionReason::invalidScale},
        {0, inf, RejectionReason::invalidScale},
        {20, 3, RejectionReason::invalidRotation}, // rotation is checked first
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " " << c.scale);
        BoardItem made = note(idNumber(1));
        made.rotationDegrees = c.rotation;
        made.scale = c.scale;
        const auto result = applyOps({Op::upsert(made)}, Board{});
        if (!c.reason) {
            EXPECT_EQ(result.board.items.size(), 1u);
            EXPECT_TRUE(result.rejected.empty());
        } else {
            EXPECT_TRUE(result.board.items.empty());
            ASSERT_EQ(result.rejected.size(), 1u);
            EXPECT_EQ(result.rejected[0].reason, *c.reason);
            EXPECT_EQ(result.rejected[0].index, 0);
        }
    }
}

TEST(BoardLogicApply, EncodedSizeLimitIs32768Bytes)
{
    const QUuid id = idNumber(1);
    // The limit itself is still allowed; one byte more, 32769, is refused. The assertion on the
    // encoded size keeps the test honest should the wire form change.
    const BoardItem exact = countdownOfLength(id, 32768);
    ASSERT_EQ(Wire::encode(exact).size(), 32768);
    EXPECT_EQ(applyOps({Op::upsert(exact)}, Board{}).board.items.size(), 1u);

    const BoardItem over = countdownOfLength(id, 32769);
    const auto refused = applyOps({Op::upsert(over)}, Board{});
    ASSERT_EQ(refused.rejected.size(), 1u);
    EXPECT_EQ(refused.rejected[0].reason, RejectionReason::itemTooLarge);

    // Too large wins over stale: the size is checked before the board is.
    const Board holdsNewer = boardWith({countdownOfLength(id, 100, ms(5000))});
    // The board's copy is from 5000 and the incoming one from 1000, so this upsert would be stale
    // if its size didn't refuse it first.
    const auto both = applyOps({Op::upsert(over)}, holdsNewer);
    ASSERT_EQ(both.rejected.size(), 1u);
    EXPECT_EQ(both.rejected[0].reason, RejectionReason::itemTooLarge);

    // An item with no wire form at all counts as too large.
    BoardItem unwritable = note(idNumber(2));
    unwritable.center = QPointF(std::numeric_limits<double>::infinity(), 0);
    const auto bad = applyOps({Op::upsert(unwritable)}, Board{});
    ASSERT_EQ(bad.rejected.size(), 1u);
    EXPECT_EQ(bad.rejected[0].reason, RejectionReason::itemTooLarge);
}

TEST(BoardLogicApply, LastWriterWinsTable)
{
    const Date t = ms(2000);
    struct Case {
        Date incoming;
        PartnerID incomingAuthor;
        PartnerID existingAuthor;
        bool wins;
    };
    // The later time wins whoever wrote it. At equal times only a over b wins, so both devices
    // settle on the same version whichever arrives first. The same author at the same time loses,
    // which makes a repeated upsert stale and not a second change.
    const Case cases[] = {
        {ms(2001), PartnerID::a, PartnerID::a, true},  {ms(2001), PartnerID::b, PartnerID::a, true},
        {ms(1999), PartnerID::a, PartnerID::b, false}, {ms(1999), PartnerID::b, PartnerID::b, false},
        {t, PartnerID::a, PartnerID::b, true},         {t, PartnerID::a, PartnerID::a, false},
        {t, PartnerID::b, PartnerID::a, false},        {t, PartnerID::b, PartnerID::b, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.incoming.secondsSince1970 << toString(c.incomingAuthor).toStdString()
                     << toString(c.existingAuthor).toStdString());
        EXPECT_EQ(BoardLogic::wins(c.incoming, c.incomingAuthor, t, c.existingAuthor), c.wins);

        // apply uses the same rule and replaces in place.
        const Board board =
            boardWith({note(idNumber(1)), note(idNumber(2), t, c.existingAuthor), note(idNumber(3))});
        BoardItem incoming = note(idNumber(2), c.incoming, c.incomingAuthor, {10, 10});
        const auto result = applyOps({Op::upsert(incoming)}, board);
        ASSERT_EQ(result.board.items.size(), 3u);
        if (c.wins) {
            EXPECT_EQ(result.board.items[1], incoming);
            EXPECT_TRUE(result.rejected.empty());
        } else {
            EXPECT_EQ(result.board.items, board.items);
            ASSERT_EQ(result.rejected.size(), 1u);
            EXPECT_EQ(result.rejected[0].reason, RejectionReason::stale);
        }
    }
}

TEST(BoardLogicApply, ItemCapAtSixtyItems)
{
    const Board full = fullBoard(60);
    const QUuid onBoard = idNumber(30);

    // Items already there are judged by time only, even on a full board.
    const auto older = applyOps({Op::upsert(note(onBoard, ms(999)))}, full);
    ASSERT_EQ(older.rejected.size(), 1u);
    EXPECT_EQ(older.rejected[0].reason, RejectionReason::stale);
    const auto newer = applyOps({Op::upsert(note(onBoard, ms(1001)))}, full);
    EXPECT_TRUE(newer.rejected.empty());
    // The item is replaced where it stood, at index 29, and the count stays at 60, which is why
    // the cap has no say in it.
    EXPECT_EQ(newer.board.items[29].updatedAt, ms(1001));

    const BoardItem fresh = note(idNumber(500));
    const auto capped = applyOps({Op::upsert(fresh)}, full);
    ASSERT_EQ(capped.rejected.size(), 1u);
    EXPECT_EQ(capped.rejected[0].reason, RejectionReason::itemCapExceeded);
    EXPECT_EQ(capped.board.items.size(), 60u);

    // 59 items leave room for one.
    EXPECT_EQ(applyOps({Op::upsert(fresh)}, fullBoard(59)).board.items.size(), 60u);

    // The delete runs first and brings the board to 59, so the new item fits. It goes to the end,
    // not into the gap the deleted one left.
    const auto afterDelete = applyOps({Op::deleteItem(idNumber(1), ms(1500)), Op::upsert(fresh)}, full);
    EXPECT_TRUE(afterDelete.rejected.empty());
    EXPECT_EQ(afterDelete.board.items.size(), 60u);
    EXPECT_EQ(afterDelete.board.items.back(), fresh);
}

TEST(BoardLogicApply, ATombstoneNewerUpsertRefusedByTheCapStillClearsTheTombstone)
{
    Board full = fullBoard(60);
    const QUuid gone = idNumber(700);
    // The upsert at 2001 is later than this deletion at 2000, so it passes the tombstone check and
    // the tombstone is dropped before the cap of 60 refuses the item. A refused operation can
    // therefore still change the board.
    full.tombstones.insert(gone, ms(2000));
    const auto result = applyOps({Op::upsert(note(gone, ms(2001)))}, full);
    ASSERT_EQ(result.rejected.size(), 1u);
    EXPECT_EQ(result.rejected[0].reason, RejectionReason::itemCapExceeded);
    EXPECT_FALSE(result.board.tombstones.contains(gone));
    EXPECT_TRUE(result.applied.empty());
    // The board's time stays put even though a tombstone went, so an unchanged time doesn't prove
    // an unchanged board.
    EXPECT_EQ(result.board.updatedAt, full.updatedAt);
}

TEST(BoardLogicApply, DeleteThenUpsertAtEqualAndLaterTimes)
{
    const QUuid id = idNumber(1);
    const Date deletedAt = ms(3000);
    const Board board = boardWith({note(id), note(idNumber(2))});
    struct Case {
        Date upsertAt;
        bool comesBack;
    };
    // A deletion wins a tie: an upsert at 3000 against a deletion at 3000 is refused, and only
    // 3001 brings the item back. The author plays no part here, unlike between two versions of an
    // item.
    for (const Case c : {Case{ms(2999), false}, Case{deletedAt, false}, Case{ms(3001), true}}) {
        SCOPED_TRACE(c.upsertAt.secondsSince1970);
        const BoardItem again = note(id, c.upsertAt, PartnerID::b);
        const auto result = applyOps({Op::deleteItem(id, deletedAt), Op::upsert(again)}, board);
        if (c.comesBack) {
            ASSERT_EQ(result.board.items.size(), 2u);
            EXPECT_EQ(result.board.items.back(), again); // at the end, not at its old place
            EXPECT_FALSE(result.board.tombstones.contains(id));
            EXPECT_EQ(result.applied.size(), 2u);
        } else {
            EXPECT_EQ(result.board.items.size(), 1u);
            EXPECT_EQ(result.board.tombstones.value(id), deletedAt);
            ASSERT_EQ(result.rejected.size(), 1u);
            EXPECT_EQ(result.rejected[0],
                      (BoardLogic::RejectedOp{1, Op::upsert(again), RejectionReason::deleted}));
        }
    }
}

TEST(BoardLogicApply, DeleteOfAnAbsentIdStillCounts)
{
    const QUuid absent = idNumber(9);
    // This doodle names a parent that isn't on the board. Deleting the parent's id must still take
    // it down, or it would be left drawn on nothing.
    const BoardItem onAbsent = doodle(idNumber(10), {stroke({{1, 1}})}, absent, ms(4000));
    const BoardItem onGlass = doodle(idNumber(11), {stroke({{1, 1}})});
    const Board board = boardWith({onAbsent, onGlass}, ms(500));
    const Op deletion = Op::deleteItem(absent, ms(3000));
    const auto result = applyOps({deletion}, board);
    EXPECT_EQ(result.board.items, std::vector<BoardItem>{onGlass});
    EXPECT_EQ(result.board.tombstones.value(absent), ms(3000));
    EXPECT_EQ(result.board.tombstones.value(onAbsent.id), ms(4000)); // the doodle's own time was later
    EXPECT_EQ(result.applied, std::vector<Op>{deletion});
    // The time moves from 500 to the delete's 3000, not to the 4000 on the doodle's tombstone.
    EXPECT_EQ(result.board.updatedAt, ms(3000));
}

TEST(BoardLogicApply, DeletingANoteTakesDownItsDoodlesOnly)
{
    const QUuid noteId = idNumber(1);
    const QUuid otherId = idNumber(2);
    const BoardItem early = doodle(idNumber(3), {stroke({{1, 1}})}, noteId, ms(1000));
    const BoardItem late = doodle(idNumber(4), {stroke({{2, 2}})}, noteId, ms(8000), PartnerID::b);
    const BoardItem onOther = doodle(idNumber(5), {stroke({{3, 3}})}, otherId);
    const BoardItem onGlass = doodle(idNumber(6), {stroke({{4, 4}})});
    const Board board = boardWith({note(noteId), early, note(otherId), late, onOther, onGlass});

    const Op deletion = Op::deleteItem(noteId, ms(5000));
    const auto result = applyOps({deletion}, board);
    // The items that stay keep their order, including the doodle on the other note and the one
    // with no parent.
    EXPECT_EQ(result.board.items, (std::vector<BoardItem>{note(otherId), onOther, onGlass}));
    // A doodle's tombstone takes the later of the delete's time and the doodle's own: max(5000,
    // 1000) = 5000 here and max(5000, 8000) = 8000 for the other. With 5000 for the late one, its
    // own version from 8000 would count as newer than its deletion and come back.
    EXPECT_EQ(result.board.tombstones.value(early.id), ms(5000));
    EXPECT_EQ(result.board.tombstones.value(late.id), ms(8000));
    EXPECT_EQ(result.applied, std::vector<Op>{deletion});
    // Doodles taken down are not noted: the board's time is the delete's.
    EXPECT_EQ(result.board.updatedAt, ms(5000));
}

TEST(BoardLogicApply, TombstonesKeepTheLaterDeletion)
{
    const QUuid id = idNumber(1);
    // The later deletion comes first on purpose: simply overwriting would leave 4000, and an
    // upsert at 4500 could then revive the item. The second delete still counts as applied though
    // it changes nothing.
    const auto result = applyOps({Op::deleteItem(id, ms(5000)), Op::deleteItem(id, ms(4000))}, Board{});
    EXPECT_EQ(result.board.tombstones.value(id), ms(5000));
    EXPECT_EQ(result.applied.size(), 2u);
}

TEST(BoardLogicApply, BoardTimeMovesOnlyForward)
{
    const Board board = boardWith({note(idNumber(1), ms(1000))}, ms(6000));
    // setBackground takes the batch's time.
    const auto background = BoardLogic::apply({Op::setBackground(BackgroundID::sky)}, board, ms(7000));
    EXPECT_EQ(background.board.background, BackgroundID::sky);
    EXPECT_EQ(background.board.updatedAt, ms(7000));
    // The batch's time of 100 lies before the board's 6000, so the board keeps 6000 while the
    // operation is applied all the same.
    const auto backInTime = BoardLogic::apply({Op::setBackground(BackgroundID::butter)}, board, ms(100));
    EXPECT_EQ(backInTime.board.updatedAt, ms(6000));
    EXPECT_EQ(backInTime.applied.size(), 1u); // the same background still counts

    // Applied operations older than the board leave its time alone.
    const auto older =
        applyOps({Op::upsert(note(idNumber(2), ms(2000))), Op::deleteItem(idNumber(3), ms(3000))}, board);
    EXPECT_EQ(older.applied.size(), 2u);
    EXPECT_EQ(older.board.updatedAt, ms(6000));

    // Refusals are not noted.
    const auto refused = applyOps({Op::upsert(note(idNumber(1), ms(500)))}, boardWith(board.items, ms(100)));
    EXPECT_EQ(refused.board.updatedAt, ms(100));
}

TEST(BoardLogicApply, RefusalsDoNotStopTheBatchAndLaterOpsSeeEarlierOnes)
{
    const QUuid id = idNumber(1);
    BoardItem tilted = note(idNumber(2));
    tilted.rotationDegrees = 40;
    const BoardItem first = note(id, ms(2000), PartnerID::b);
    const BoardItem sameTimeA = note(id, ms(2000), PartnerID::a, {1, 1});
    const BoardItem older = note(id, ms(1500), PartnerID::a);
    // The first note goes in by b at 2000. The tilted one is refused at index 1, the version from
    // 1500 is stale at index 2, and a's version at 2000 wins the tie against b's. The background
    // then takes the batch's time, 9000, which becomes the board's.
    const std::vector<Op> ops = {Op::upsert(first), Op::upsert(tilted), Op::upsert(older),
                                 Op::upsert(sameTimeA), Op::setBackground(BackgroundID::oat)};
    const auto result = applyOps(ops, Board{});
    EXPECT_EQ(result.board.items, std::vector<BoardItem>{sameTimeA});
    EXPECT_EQ(result.board.background, BackgroundID::oat);
    // The first upsert stays in the applied list although a later one replaced it: the list tells
    // what was accepted, not what is left on the board.
    EXPECT_EQ(result.applied, (std::vector<Op>{ops[0], ops[3], ops[4]}));
    EXPECT_EQ(result.rejected,
              (std::vector<BoardLogic::RejectedOp>{{1, ops[1], RejectionReason::invalidRotation},
                                                   {2, ops[2], RejectionReason::stale}}));
    EXPECT_EQ(result.board.updatedAt, batchTime);
}

TEST(BoardLogicApply, TheCallersBoardIsNeverChanged)
{
    Board board = fullBoard(5);
    const Board copy = board;
    // The result is dropped on purpose; only the board that was passed in matters here, after a
    // batch that both removes and adds.
    BoardLogic::apply({Op::deleteItem(idNumber(1), ms(2000)), Op::upsert(note(idNumber(99)))}, board,
                      batchTime);
    EXPECT_EQ(board, copy);
}

TEST(BoardLogicApply, TakingTheBatchOverGivesWhatCopyingGives)
{
    // The forms that take the batch (and the board) over move operations and
    // items instead of copying them; nothing they give may differ, whatever
    // the batch refuses or places.
    const QUuid onBoard = idNumber(2);
    const QUuid gone = idNumber(700);
    const BoardItem drawnOnFirst = doodle(idNumber(60), {stroke({{1, 1}, {5, 5}})}, idNumber(1), ms(4000));
    BoardItem tilted = note(idNumber(800));
    tilted.rotationDegrees = 40;
    BoardItem tiny = note(idNumber(801));
    tiny.scale = 0.1;

    // 59 items and the doodle make 60, so the board starts exactly at its cap and any new item
    // needs a delete before it.
    Board full = fullBoard(59);
    full.items.push_back(drawnOnFirst);
    full.tombstones.insert(gone, ms(2000));
    std::vector<Op> overTheCap;
    for (int i = 0; i < BoardSpec::maxOpsPerBatch + 1; ++i)
        overTheCap.push_back(Op::upsert(note(idNumber(900 + i), ms(3000))));

    struct Case {
        const char *name;
        std::vector<Op> ops;
    };
    // The board is the same for each case, so the outcomes can be traced. In the second, 500 is
    // refused at 60 items, the delete makes room, 500 then goes in and 501 is refused. In the
    // fourth, the doodle from 4000 falls with its item deleted at 3000 and leaves a tombstone at
    // 4000, so putting the same version back is a tie and is refused.
    const Case cases[] = {
        {"last writer wins, ties and stale versions",
         {Op::upsert(note(onBoard, ms(2000), PartnerID::b)),
          Op::upsert(note(onBoard, ms(2000), PartnerID::a, {1, 1})),
          Op::upsert(note(onBoard, ms(1999), PartnerID::a)),
          Op::upsert(note(onBoard, ms(2000), PartnerID::b))}},
        {"the item cap, and room made by a delete",
         {Op::upsert(note(idNumber(500))), Op::deleteItem(idNumber(3), ms(1500)),
          Op::upsert(note(idNumber(500))), Op::upsert(note(idNumber(501)))}},
        {"tombstones: refused at their time, cleared after it, even by a capped upsert",
         {Op::upsert(note(gone, ms(2000))), Op::upsert(note(gone, ms(2001))),
          Op::deleteItem(onBoard, ms(2500)), Op::upsert(note(onBoard, ms(2500))),
          Op::upsert(note(onBoard, ms(2600)))}},
        {"a delete takes the doodles drawn on the item down",
         {Op::deleteItem(idNumber(1), ms(3000)), Op::upsert(drawnOnFirst)}},
        {"refused for their shape, and a background",
         {Op::upsert(tilted), Op::upsert(tiny), Op::setBackground(BackgroundID::oat),
          Op::upsert(note(idNumber(4)))}},
        {"over the batch cap", overTheCap},
        {"empty", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BoardLogic::ApplyResult copied = BoardLogic::apply(c.ops, full, batchTime);
        // The copies made here are temporaries, so the overloads that move are chosen while c.ops
        // and the board stay whole for the calls after them.
        EXPECT_EQ(BoardLogic::apply(std::vector<Op>(c.ops), Board(full), batchTime), copied);
        EXPECT_EQ(BoardLogic::boardAfter(c.ops, full, batchTime), copied.board);
        EXPECT_EQ(BoardLogic::boardAfter(std::vector<Op>(c.ops), Board(full), batchTime), copied.board);
    }
}

TEST(BoardLogicApply, RejectionReasonsTravelAsTheirNames)
{
    // The names stand in the order of the enum's values, because the value is used as the index
    // below. A new reason needs its name at the same position, or the loop reads the wrong entry
    // or past the end.
    const char *names[] = {"stale",        "deleted",         "itemCapExceeded", "batchCapExceeded",
                           "itemTooLarge", "invalidRotation", "invalidScale"};
    for (const RejectionReason reason : allCases<RejectionReason>()) {
        const QString name = QString::fromLatin1(names[static_cast<int>(reason)]);
        EXPECT_EQ(BoardLogic::toString(reason), name);
        EXPECT_EQ(fromString<RejectionReason>(name), reason);
        EXPECT_EQ(Wire::enumeration(reason).toString(), name);
        // The hash equals that of the name under the same seed, so it depends on the spelling and
        // not on the value's position in the enum.
        EXPECT_EQ(BoardLogic::qHash(reason, 0), qHash(name, 0));
    }
    // Names are matched with case, and an unknown one gives no value instead of a default reason.
    EXPECT_EQ(fromString<RejectionReason>(u"Stale"), std::nullopt);
}
