#include "board_logic.h"

#include "core/model/board_constants.h"
#include "core/model/value_hash.h"
#include "core/model/wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <numbers>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillet::BoardLogic {

namespace {

// Length of the item's own JSON in the wire form, counted without writing
// it; nothing when it cannot be written at all (a number that is not finite,
// a stroke without points, ...).
std::optional<qsizetype> encodedLength(const BoardItem &item)
{
    try {
        return Wire::encodedSize(item);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// QUuid's own == compares field by field; the sixteen bytes at once give the
// same answer, and this runs for every item on every operation of a batch.
bool sameId(const QUuid &a, const QUuid &b)
{
    static_assert(sizeof(QUuid) == 16);
    return std::memcmp(&a, &b, sizeof(QUuid)) == 0;
}

// The later of a present tombstone and `deletedAt`.
void raiseTombstone(Board &board, const QUuid &id, Date deletedAt)
{
    const auto found = board.tombstones.constFind(id);
    if (found == board.tombstones.constEnd() || *found < deletedAt)
        board.tombstones.insert(id, deletedAt);
}

qint64 oneAbove(qint64 z)
{
    // An item already at the top of the range stays there rather than wrapping.
    return z == std::numeric_limits<qint64>::max() ? z : z + 1;
}

double overlapArea(const QRectF &a, const QRectF &b)
{
    // By hand: QRectF's own intersection treats zero-sized rectangles
    // specially, and frames of items read from a snapshot are unchecked.
    const QRectF na = a.normalized();
    const QRectF nb = b.normalized();
    const double w = std::min(na.right(), nb.right()) - std::max(na.left(), nb.left());
    const double h = std::min(na.bottom(), nb.bottom()) - std::max(na.top(), nb.top());
    if (!(w > 0) || !(h > 0))
        return 0;
    return w * h;
}

// Applies `ops` to `board` in place. `lists` receives the refused and applied
// operations when given. A batch that is not const is taken over: its
// operations move into the lists, and when there are none its items move into
// the board.
template <class Batch> void applyInPlace(Batch &ops, Board &board, Date at, ApplyResult *lists)
{
    constexpr bool takenOver = !std::is_const_v<Batch>;
    const auto handOver = [](auto &op) -> decltype(auto) {
        if constexpr (takenOver)
            return std::move(op);
        else
            return static_cast<const Op &>(op);
    };
    const auto refuse = [&](size_t index, auto &op, RejectionReason reason) {
        if (lists)
            lists->rejected.push_back({static_cast<qint64>(index), handOver(op), reason});
    };
    const auto accept = [&](auto &op) {
        if (lists)
            lists->applied.push_back(handOver(op));
    };

    if (ops.size() > static_cast<size_t>(BoardSpec::maxOpsPerBatch)) {
        if (lists)
            lists->rejected.reserve(ops.size());
        for (size_t i = 0; i < ops.size(); ++i)
            refuse(i, ops[i], RejectionReason::batchCapExceeded);
        return;
    }
    if (lists)
        lists->applied.reserve(ops.size());

    std::optional<Date> latest;
    const auto note = [&latest](Date time) {
        if (!latest || *latest < time)
            latest = time;
    };

    for (size_t index = 0; index < ops.size(); ++index) {
        auto &op = ops[index];
        if (const Op::SetBackground *background = op.asSetBackground()) {
            board.background = background->background;
            accept(op);
            note(at);
            continue;
        }
        if (const Op::Delete *deletion = op.asDelete()) {
            const QUuid id = deletion->itemId;
            const Date deletedAt = deletion->deletedAt;
            std::erase_if(board.items, [&](const BoardItem &i) { return sameId(i.id, id); });
            raiseTombstone(board, id, deletedAt);
            takeDownDoodles(id, deletedAt, board);
            accept(op);
            note(deletedAt);
            continue;
        }

        const BoardItem &item = op.asUpsert()->item;
        if (!BoardSpec::isValidRotation(item.rotationDegrees)) {
            refuse(index, op, RejectionReason::invalidRotation);
            continue;
        }
        if (!BoardSpec::isValidScale(item.scale)) {
            refuse(index, op, RejectionReason::invalidScale);
            continue;
        }
        const auto length = encodedLength(item);
        if (!length || *length > BoardSpec::maxItemJSONBytes) {
            refuse(index, op, RejectionReason::itemTooLarge);
            continue;
        }

        const auto existing = std::find_if(board.items.begin(), board.items.end(),
                                           [&](const BoardItem &i) { return sameId(i.id, item.id); });
        if (existing != board.items.end()) {
            // An id on the board is judged only against the version there.
            if (!wins(item.updatedAt, item.author, existing->updatedAt, existing->author)) {
                refuse(index, op, RejectionReason::stale);
                continue;
            }
        } else {
            const auto tombstone = board.tombstones.constFind(item.id);
            if (tombstone != board.tombstones.constEnd()) {
                if (!(*tombstone < item.updatedAt)) {
                    refuse(index, op, RejectionReason::deleted);
                    continue;
                }
                // Gone even when the cap refuses the item just below: both
                // Macs do the same, so the copies stay equal.
                board.tombstones.erase(tombstone);
            }
            if (board.items.size() >= static_cast<size_t>(BoardSpec::maxLiveItems)) {
                refuse(index, op, RejectionReason::itemCapExceeded);
                continue;
            }
        }
        const Date updatedAt = item.updatedAt;
        // The operation keeps its item when it goes on into `applied`.
        BoardItem placed = [&]() -> BoardItem {
            if constexpr (takenOver) {
                if (!lists)
                    return std::move(std::get<Op::Upsert>(op.value).item);
            }
            return item;
        }();
        if (existing != board.items.end())
            *existing = std::move(placed);
        else
            board.items.push_back(std::move(placed));
        accept(op);
        note(updatedAt);
    }

    if (latest && board.updatedAt < *latest)
        board.updatedAt = *latest;
}

} // namespace

ApplyResult apply(const std::vector<Op> &ops, Board board, Date at)
{
    ApplyResult result;
    applyInPlace(ops, board, at, &result);
    result.board = std::move(board);
    return result;
}

ApplyResult apply(std::vector<Op> &&ops, Board board, Date at)
{
    ApplyResult result;
    applyInPlace(ops, board, at, &result);
    result.board = std::move(board);
    return result;
}

Board boardAfter(const std::vector<Op> &ops, Board board, Date at)
{
    applyInPlace(ops, board, at, nullptr);
    return board;
}

Board boardAfter(std::vector<Op> &&ops, Board board, Date at)
{
    applyInPlace(ops, board, at, nullptr);
    return board;
}

CappedBoard withinCaps(Board board)
{
    CappedBoard result;
    std::vector<BoardItem> items = std::move(board.items);
    board.items.clear();
    const Date updatedAt = board.updatedAt;
    std::vector<Op> batch;
    batch.reserve(BoardSpec::maxOpsPerBatch);
    const auto applyBatch = [&] {
        ApplyResult applied = apply(batch, std::move(board), updatedAt);
        board = std::move(applied.board);
        result.dropped += static_cast<qsizetype>(applied.rejected.size());
        batch.clear();
    };
    for (BoardItem &item : items) {
        batch.push_back(Op::upsert(std::move(item)));
        if (batch.size() == static_cast<size_t>(BoardSpec::maxOpsPerBatch))
            applyBatch();
    }
    if (!batch.empty())
        applyBatch();
    board.updatedAt = updatedAt; // the items' times never move the board's own
    result.board = std::move(board);
    return result;
}

bool wins(Date incomingAt, PartnerID incomingAuthor, Date existingAt, PartnerID existingAuthor)
{
    if (existingAt < incomingAt)
        return true;
    if (incomingAt < existingAt)
        return false;
    return incomingAuthor == PartnerID::a && existingAuthor == PartnerID::b;
}

void takeDownDoodles(const QUuid &deletedId, Date deletedAt, Board &board)
{
    const auto drawnOnDeleted = [&deletedId](const BoardItem &item) {
        const DoodlePayload *doodle = item.payload.doodle();
        return doodle && doodle->on == deletedId;
    };
    for (const BoardItem &item : board.items) {
        if (drawnOnDeleted(item))
            raiseTombstone(board, item.id, std::max(item.updatedAt, deletedAt));
    }
    std::erase_if(board.items, drawnOnDeleted);
}

double seededTilt(const QUuid &id)
{
    // FNV-1a over the id's bytes in the order of its text, so every machine
    // tilts the same item the same way.
    quint64 hash = 0xcbf29ce484222325ULL;
    const QByteArray bytes = id.toRfc4122();
    for (const char byte : bytes) {
        hash ^= static_cast<quint64>(static_cast<unsigned char>(byte));
        hash *= 0x100000001b3ULL;
    }
    const double unit = static_cast<double>(hash >> 11) * 0x1.0p-53;
    return (2 * unit - 1) * BoardSpec::seededTiltDegrees;
}

QPointF openSpot(QSizeF size, const Board &board, Date at)
{
    constexpr double margin = 24;
    const double w = size.width();
    const double h = size.height();
    const QPointF centre = BoardSpec::canvasRect.center();

    std::vector<QRectF> frames;
    frames.reserve(board.items.size());
    for (const BoardItem &item : board.items)
        frames.push_back(item.frame(at));

    const double area = std::max(1.0, w * h);
    const QPointF low(w / 2 + margin, h / 2 + margin);
    const QPointF high(BoardSpec::canvasSize.width() - w / 2 - margin,
                       BoardSpec::canvasSize.height() - h / 2 - margin);
    const auto clamp = [](double value, double lowest, double highest) {
        // The upper bound wins when an item is too large for both to hold.
        if (value <= lowest)
            value = lowest;
        if (highest < value)
            value = highest;
        return value;
    };

    QPointF best = centre;
    double bestCost = std::numeric_limits<double>::infinity();
    for (int ring = 0; ring <= 7; ++ring) {
        const int samples = ring == 0 ? 1 : 4 * ring + 8;
        for (int i = 0; i < samples; ++i) {
            const double t = static_cast<double>(i) / samples * 2 * std::numbers::pi;
            const double x = clamp(std::cos(t) * (96.0 * ring) + centre.x(), low.x(), high.x());
            const double y = clamp(std::sin(t) * (64.0 * ring) + centre.y(), low.y(), high.y());
            const QRectF candidate(x - w / 2, y - h / 2, w, h);
            double overlap = 0;
            for (const QRectF &frame : frames)
                overlap += overlapArea(candidate, frame);
            const double cost = overlap / area * 100000 + std::hypot(x - centre.x(), y - centre.y());
            if (cost < bestCost) {
                bestCost = cost;
                best = QPointF(x, y);
            }
        }
    }
    return best;
}

qint64 nextZ(const Board &board)
{
    if (board.items.empty())
        return 1;
    const auto top = std::max_element(board.items.begin(), board.items.end(),
                                      [](const BoardItem &a, const BoardItem &b) { return a.z < b.z; });
    return oneAbove(top->z);
}

BoardItem bumpingZ(const BoardItem &item, const Board &board)
{
    std::optional<qint64> highest;
    for (const BoardItem &other : board.items) {
        if (other.id != item.id && (!highest || *highest < other.z))
            highest = other.z;
    }
    BoardItem bumped = item;
    bumped.z = highest ? oneAbove(*highest) : 1;
    return bumped;
}

std::vector<Op> expiryOps(const Board &board, Date now)
{
    // The cut is a whole millisecond, as the deletes will travel. A time with
    // no millisecond form is taken as it is.
    const auto milliseconds = Wire::roundedInt64(now.secondsSince1970 * 1000);
    const Date cut = milliseconds ? Wire::dateFromMilliseconds(*milliseconds) : now;

    std::vector<Op> ops;
    for (const BoardItem &item : board.items) {
        const NotePayload *note = item.payload.note();
        if (note && note->expiresAt && *note->expiresAt <= cut)
            ops.push_back(Op::deleteItem(item.id, std::max(item.updatedAt, cut)));
    }
    return ops;
}

std::vector<Op> droppingExpired(const std::vector<Op> &ops, Date at)
{
    std::vector<Op> kept;
    kept.reserve(ops.size());
    for (const Op &op : ops) {
        const Op::Upsert *upsert = op.asUpsert();
        if (!upsert || !upsert->item.hasExpired(at))
            kept.push_back(op);
    }
    return kept;
}

size_t qHash(const RejectedOp &rejected, size_t seed)
{
    size_t h = ::qHash(rejected.index, seed);
    h = quillet::qHash(rejected.op, h);
    return qHash(rejected.reason, h);
}

size_t qHash(const ApplyResult &result, size_t seed)
{
    size_t h = quillet::qHash(result.board, seed);
    for (const RejectedOp &rejected : result.rejected)
        h = qHash(rejected, h);
    h = ValueHash::combine(h, result.rejected.size());
    for (const Op &op : result.applied)
        h = quillet::qHash(op, h);
    return ValueHash::combine(h, result.applied.size());
}

} // namespace quillet::BoardLogic
