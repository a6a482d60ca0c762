#pragma once

#include "core/model/board.h"
#include "core/model/board_item.h"
#include "core/model/op.h"
#include "core/model/partner_id.h"
#include "core/model/wire_enum.h"
#include "core/support/date.h"

#include <QPointF>
#include <QSizeF>
#include <QUuid>

#include <vector>

namespace quillet {

// The rules that change a board. Both Macs of a pair run exactly these on the
// same batches, so the order of the checks, the caps, the last-writer-wins
// tie-break and the tombstones are what keeps the two copies equal. Nothing
// here reads a clock: every time is an argument.
namespace BoardLogic {

// Why an operation of a batch was refused. Raw values equal the case names.
enum class RejectionReason {
    stale,
    deleted,
    itemCapExceeded,
    batchCapExceeded,
    itemTooLarge,
    invalidRotation,
    invalidScale,
};

struct RejectedOp {
    qint64 index = 0; // position in the batch, from 0
    Op op;
    RejectionReason reason = RejectionReason::stale;

    friend bool operator==(const RejectedOp &, const RejectedOp &) = default;
};

struct ApplyResult {
    Board board;
    std::vector<RejectedOp> rejected; // batch order
    std::vector<Op> applied;          // batch order, unchanged copies

    friend bool operator==(const ApplyResult &, const ApplyResult &) = default;
};

// Applies a batch to a copy of `board`. Never fails: every refusal is a line of
// `rejected`. `at` is the time of the batch's setBackground operations only;
// upserts and deletes carry their own times.
ApplyResult apply(const std::vector<Op> &ops, Board board, Date at);
// The same for a caller done with the batch: its operations move into the
// result's lists, so only the items placed are copied (once, for `applied`).
// Pass the board by move as well where the old one is not needed.
ApplyResult apply(std::vector<Op> &&ops, Board board, Date at);
// Only the board `apply` gives, without the lists: for callers that look at
// nothing else. A batch taken over gives its items to the board uncopied.
Board boardAfter(const std::vector<Op> &ops, Board board, Date at);
Board boardAfter(std::vector<Op> &&ops, Board board, Date at);

// A whole board as the room or the disk hands it over, held to the caps a
// batch is held to: its items go onto an empty copy of it as upserts, in
// stored order and batches of the largest size, so exactly what apply would
// keep is kept (at most 60 items, none too large, no bad tilt or scale).
// `dropped` counts the items left out. The board's own fields stay as they are.
struct CappedBoard {
    Board board;
    qsizetype dropped = 0;
};
CappedBoard withinCaps(Board board);

// Whether an incoming version of an item replaces the existing one: the later
// time wins; at equal times only "a" over "b" does.
bool wins(Date incomingAt, PartnerID incomingAuthor, Date existingAt, PartnerID existingAuthor);

// Takes down the doodles drawn on a deleted item, tombstoning each at the later
// of its own updatedAt and the deletion time.
void takeDownDoodles(const QUuid &deletedId, Date deletedAt, Board &board);

// ---- placement and expiry -------------------------------------------------------

// The resting tilt of a new item, from its id alone: in [-4, 4) degrees.
double seededTilt(const QUuid &id);

// A centre for a new item of `size`: near the middle of the board, off the
// items already there, 24 points inside every edge. `at` sizes carousels,
// whose print follows the photo of the hour.
QPointF openSpot(QSizeF size, const Board &board, Date at);

// The z that puts a new item on top. Saturates at the largest z instead of
// overflowing.
qint64 nextZ(const Board &board);

// A copy of `item` raised just above every other item of the board (its own
// present z does not count). Saturates like nextZ.
BoardItem bumpingZ(const BoardItem &item, const Board &board);

// Deletes for the notes whose time is up at `now` (taken to a whole
// millisecond), in board order.
std::vector<Op> expiryOps(const Board &board, Date now);

// The batch without upserts of items that have already expired.
std::vector<Op> droppingExpired(const std::vector<Op> &ops, Date at);

} // namespace BoardLogic

template <> struct WireEnumTraits<BoardLogic::RejectionReason> {
    static constexpr std::string_view typeName = "RejectionReason";
    static constexpr std::array<std::string_view, 7> rawValues{
        "stale",        "deleted",         "itemCapExceeded", "batchCapExceeded",
        "itemTooLarge", "invalidRotation", "invalidScale",
    };
};

namespace BoardLogic {
// So that the reason's raw value is found from any namespace.
inline QString toString(RejectionReason reason)
{
    return quillet::toString(reason);
}
inline size_t qHash(RejectionReason reason, size_t seed)
{
    return quillet::qHash(reason, seed);
}
size_t qHash(const RejectedOp &rejected, size_t seed);
size_t qHash(const ApplyResult &result, size_t seed);
} // namespace BoardLogic

} // namespace quillet
