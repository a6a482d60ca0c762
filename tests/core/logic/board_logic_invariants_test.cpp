#include "core/logic/board_logic.h"
#include "core/model/board_constants.h"
#include "logic_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace quillet;
using namespace quillet::test;

namespace {

constexpr unsigned seed = 20260611;
constexpr int batchCount = 400;
constexpr int idPool = 90; // more than the cap, so the cap is met

// Random batches over a small pool of ids and a narrow span of times, so that
// ties, stale versions, tombstones and the cap all come up often.
class BatchMaker {
public:
    explicit BatchMaker(unsigned s) : m_random(s) {}

    std::vector<Op> batch()
    {
        // Time moves on between batches; within one, versions overlap.
        m_clock += 60;
        // Now and then longer than the cap of 100.
        const int length = chance(0.05) ? pick(101, 130) : pick(0, 40);
        std::vector<Op> ops;
        for (int i = 0; i < length; ++i)
            ops.push_back(op());
        return ops;
    }

    Date time() { return ms(m_clock + pick(-300, 100)); }

private:
    Op op()
    {
        const double roll = unit();
        if (roll < 0.72)
            return Op::upsert(boardItem());
        if (roll < 0.92)
            return Op::deleteItem(poolId(), time());
        return Op::setBackground(static_cast<BackgroundID>(pick(0, 5)));
    }

    BoardItem boardItem()
    {
        const QUuid id = poolId();
        const PartnerID author = chance(0.5) ? PartnerID::a : PartnerID::b;
        BoardItem made;
        // An id keeps its kind, as on a real board: the last ids are doodles.
        if (idNumberOf(id) > 70) {
            const std::optional<QUuid> on = chance(0.8) ? std::optional(idNumber(pick(1, 40))) : std::nullopt;
            made = doodle(id, {stroke({{1, 1}, {qreal(pick(0, 100)), 5}})}, on, time(), author);
        } else if (idNumberOf(id) % 2) {
            made = note(id, time(), author);
        } else {
            made = item(id, CountdownPayload{ms(1), QStringLiteral("soon")}, time(), author);
        }
        made.center = QPointF(pick(0, 1600), pick(0, 1000));
        made.z = pick(-3, 30);
        made.rotationDegrees = chance(0.05) ? 20 : pick(-15, 15);
        made.scale = chance(0.05) ? 0.1 : 1;
        if (chance(0.02)) // too large to send
            made.payload = CountdownPayload{ms(1), QString(BoardSpec::maxItemJSONBytes, QLatin1Char('x'))};
        return made;
    }

    QUuid poolId() { return idNumber(pick(1, idPool)); }
    static int idNumberOf(const QUuid &id) { return static_cast<int>(id.data4[7]) | (id.data4[6] << 8); }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    double unit() { return std::uniform_real_distribution<double>(0, 1)(m_random); }
    bool chance(double p) { return unit() < p; }

    std::mt19937 m_random;
    qint64 m_clock = 1000;
};

// Applying a batch a second time can legitimately change the board in two
// ways, both of the merge rules themselves: an item the cap refused may fit on
// the second pass when a delete later in the batch made room (and then
// replace or be replaced by what filled that room), and a doodle
// added after its item was deleted is taken down by that delete on the second
// pass. An item deleted and added again in one batch comes back at the end of
// the items on the second pass too, so its place in the stored order may
// change (the drawing order, by z, does not). Everything else must be a fixed
// point.
enum class SecondPass { same, sameUpToOrder, mayDiffer };

SecondPass secondPass(const std::vector<Op> &ops, const BoardLogic::ApplyResult &first)
{
    for (const BoardLogic::RejectedOp &r : first.rejected) {
        if (r.reason != BoardLogic::RejectionReason::itemCapExceeded)
            continue;
        const auto later = ops.begin() + r.index + 1;
        if (std::any_of(later, ops.end(), [](const Op &op) { return op.asDelete() != nullptr; }))
            return SecondPass::mayDiffer;
    }
    SecondPass expected = SecondPass::same;
    QSet<QUuid> deleted;
    for (const Op &op : ops) {
        if (const Op::Delete *d = op.asDelete()) {
            deleted.insert(d->itemId);
        } else if (const Op::Upsert *u = op.asUpsert()) {
            const auto on = u->item.drawnOn();
            if (on && deleted.contains(*on))
                return SecondPass::mayDiffer;
            if (deleted.contains(u->item.id))
                expected = SecondPass::sameUpToOrder;
        }
    }
    return expected;
}

Board inIdOrder(Board board)
{
    std::sort(board.items.begin(), board.items.end(),
              [](const BoardItem &a, const BoardItem &b) { return uuidBytesLess(a.id, b.id); });
    return board;
}

} // namespace

TEST(BoardLogicInvariants, RandomBatches)
{
    std::printf("board logic invariants: seed %u, %d batches\n", seed, batchCount);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    BatchMaker maker(seed);
    Board board;
    int fixedPointsChecked = 0;
    int capRefusals = 0;
    int tombstoneRefusals = 0;

    for (int n = 0; n < batchCount; ++n) {
        SCOPED_TRACE(testing::Message() << "batch " << n);
        const std::vector<Op> ops = maker.batch();
        const Date at = maker.time();
        const BoardLogic::ApplyResult result = BoardLogic::apply(ops, board, at);
        // Handing the batch and the board over changes nothing in what comes back.
        ASSERT_EQ(BoardLogic::apply(std::vector<Op>(ops), Board(board), at), result);
        ASSERT_EQ(BoardLogic::boardAfter(std::vector<Op>(ops), Board(board), at), result.board);

        // Every operation is accounted for exactly once, in order.
        ASSERT_EQ(result.applied.size() + result.rejected.size(), ops.size());
        for (size_t i = 1; i < result.rejected.size(); ++i)
            ASSERT_LT(result.rejected[i - 1].index, result.rejected[i].index);

        // The caps.
        ASSERT_LE(result.board.items.size(), static_cast<size_t>(BoardSpec::maxLiveItems));
        if (ops.size() > static_cast<size_t>(BoardSpec::maxOpsPerBatch)) {
            ASSERT_EQ(result.board, board);
            ASSERT_EQ(result.rejected.size(), ops.size());
        }
        ASSERT_GE(result.board.updatedAt, board.updatedAt);

        // No item comes back at or before its tombstone, and no item on the
        // board has one. One exception belongs to the merge rules: an upsert
        // newer than a tombstone removes it even when the item cap then refuses
        // the upsert, so a later, older upsert of that id in the same batch
        // meets no tombstone.
        QSet<QUuid> tombstonesLiftedByRefusedUpserts;
        for (const BoardLogic::RejectedOp &r : result.rejected) {
            const Op::Upsert *upsert = r.op.asUpsert();
            if (r.reason == BoardLogic::RejectionReason::itemCapExceeded && upsert)
                tombstonesLiftedByRefusedUpserts.insert(upsert->item.id);
        }
        QSet<QUuid> ids;
        for (const BoardItem &i : result.board.items) {
            ASSERT_FALSE(ids.contains(i.id));
            ids.insert(i.id);
            ASSERT_FALSE(result.board.tombstones.contains(i.id));
            const auto before = board.tombstones.constFind(i.id);
            if (before != board.tombstones.constEnd() && !tombstonesLiftedByRefusedUpserts.contains(i.id)) {
                ASSERT_LT(*before, i.updatedAt);
            }
        }

        // Applying the same batch again changes nothing.
        const SecondPass expected = secondPass(ops, result);
        if (expected != SecondPass::mayDiffer) {
            const Board again = BoardLogic::apply(ops, result.board, at).board;
            if (expected == SecondPass::same)
                ASSERT_EQ(again, result.board);
            else
                ASSERT_EQ(inIdOrder(again), inIdOrder(result.board));
            ++fixedPointsChecked;
        }

        for (const BoardLogic::RejectedOp &r : result.rejected) {
            capRefusals += r.reason == BoardLogic::RejectionReason::itemCapExceeded;
            tombstoneRefusals += r.reason == BoardLogic::RejectionReason::deleted;
        }
        board = result.board;
    }
    // The batches really reached the cases the invariants are about.
    EXPECT_GT(capRefusals, 0);
    EXPECT_GT(tombstoneRefusals, 0);
    EXPECT_GT(fixedPointsChecked, batchCount / 2);
    std::printf("board logic invariants: %d fixed points checked, %d cap and %d tombstone refusals\n",
                fixedPointsChecked, capRefusals, tombstoneRefusals);
}
