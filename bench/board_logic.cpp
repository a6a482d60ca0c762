// Speed of the rules that run on every received batch and every frame of
// drawing: applying a full batch, placing a long stroke, and rubbing out.

#include "core/logic/board_logic.h"
#include "core/logic/ink_eraser.h"
#include "core/logic/ink_geometry.h"
#include "core/logic/ink_placement.h"
#include "core/model/board_constants.h"
#include "core/model/wire.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace quillet;

namespace {

QUuid idNumber(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Date ms(qint64 milliseconds)
{
    return Wire::dateFromMilliseconds(milliseconds);
}

BoardItem noteItem(int n, Date updatedAt)
{
    BoardItem item;
    item.id = idNumber(n);
    item.center = QPointF(100 + (n % 10) * 140, 100 + (n / 10) * 140);
    item.rotationDegrees = (n % 7) - 3;
    item.z = n;
    item.author = n % 2 ? PartnerID::a : PartnerID::b;
    item.createdAt = updatedAt;
    item.updatedAt = updatedAt;
    const PMNode text = PMNode::doc({PMNode::paragraph({PMNode::textNode(
        QStringLiteral("a note of ordinary length, the kind left on the board for the other person"))})});
    item.payload = NotePayload{text, QStringLiteral("butter"), QStringLiteral("tape"), std::nullopt};
    return item;
}

Board fullBoard()
{
    Board board;
    for (int n = 1; n <= BoardSpec::maxLiveItems; ++n)
        board.items.push_back(noteItem(n, ms(1000)));
    return board;
}

// 100 operations: newer versions of items on the board, deletes and new
// items after them, the way a busy editing session sends them.
std::vector<Op> busyBatch()
{
    std::vector<Op> ops;
    for (int i = 0; i < BoardSpec::maxOpsPerBatch; ++i) {
        const int n = i % BoardSpec::maxLiveItems + 1;
        if (i % 10 == 9)
            ops.push_back(Op::deleteItem(idNumber(n), ms(2000 + i)));
        else if (i % 10 == 0)
            ops.push_back(Op::upsert(noteItem(100 + i, ms(2000 + i))));
        else
            ops.push_back(Op::upsert(noteItem(n, ms(2000 + i))));
    }
    return ops;
}

// A hand-drawn line: a wandering curve with a little tremor, about a point
// between samples, as the pointer delivers it.
std::vector<QPointF> handDrawn(int count, QPointF start)
{
    std::mt19937 random(7);
    std::normal_distribution<double> tremor(0, 0.15);
    std::vector<QPointF> points;
    QPointF p = start;
    double heading = 0;
    for (int i = 0; i < count; ++i) {
        heading += 0.02 * std::sin(i * 0.01) + tremor(random) * 0.1;
        p += QPointF(std::cos(heading), std::sin(heading) * 0.6);
        points.emplace_back(p.x() + tremor(random), p.y() + tremor(random));
    }
    return points;
}

Board boardOfDoodles()
{
    Board board;
    for (int n = 1; n <= BoardSpec::maxLiveItems; ++n) {
        DoodlePayload doodle{200, 120, {}, std::nullopt};
        for (int s = 0; s < 12; ++s) {
            InkStroke stroke{QStringLiteral("ink"), 6, {}};
            for (int k = 0; k < 40; ++k)
                stroke.points.emplace_back(k * 5, 10 + s * 9 + 4 * std::sin(k * 0.4 + n));
            doodle.strokes.push_back(stroke);
        }
        BoardItem item;
        item.id = idNumber(n);
        item.center = QPointF(120 + (n % 10) * 150, 100 + (n / 10) * 150);
        item.rotationDegrees = (n % 5) - 2;
        item.z = n;
        item.payload = doodle;
        board.items.push_back(item);
    }
    return board;
}

// As the room's batches are applied: the batch and the board handed over.
// They are made afresh outside the timing, many at once, since stopping the
// clock for each would cost more than what is timed.
void applyFullBatch(benchmark::State &state)
{
    const Board board = fullBoard();
    const std::vector<Op> ops = busyBatch();
    std::vector<std::pair<Board, std::vector<Op>>> given;
    size_t next = 0;
    for (auto _ : state) {
        if (next == given.size()) {
            state.PauseTiming();
            given.assign(8, {board, ops});
            next = 0;
            state.ResumeTiming();
        }
        auto &[b, batch] = given[next++];
        auto result = BoardLogic::apply(std::move(batch), std::move(b), ms(3000));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(applyFullBatch)->Unit(benchmark::kMicrosecond);

// The copying form, for a caller that keeps both: the copies of the board,
// the applied operations and the placed items on top.
void applyFullBatchKeepingBoth(benchmark::State &state)
{
    const Board board = fullBoard();
    const std::vector<Op> ops = busyBatch();
    for (auto _ : state) {
        auto result = BoardLogic::apply(ops, board, ms(3000));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(applyFullBatchKeepingBoth)->Unit(benchmark::kMicrosecond);

// The editor's view of its staged operations: the live board copied, the
// staged batch kept, no lists.
void projectStagedBatch(benchmark::State &state)
{
    const Board board = fullBoard();
    const std::vector<Op> ops = busyBatch();
    for (auto _ : state) {
        auto projected = BoardLogic::boardAfter(ops, board, ms(3000));
        benchmark::DoNotOptimize(projected);
    }
}
BENCHMARK(projectStagedBatch)->Unit(benchmark::kMicrosecond);

// A doodle item of the most strokes a doodle may hold, with as many points
// per stroke as keep the item inside the doodle byte budget.
BoardItem doodleAtBudget(int n)
{
    BoardItem item;
    item.id = idNumber(n);
    item.center = QPointF(400, 300);
    item.updatedAt = ms(2000 + n);
    DoodlePayload doodle{400, 300, {}, std::nullopt};
    for (int perStroke = 1;; ++perStroke) {
        DoodlePayload candidate{400, 300, {}, std::nullopt};
        for (int s = 0; s < BoardSpec::maxStrokesPerDoodle; ++s) {
            InkStroke stroke{QStringLiteral("inkRed"), 4.5, {}};
            for (int p = 0; p < perStroke; ++p)
                stroke.points.emplace_back(std::fmod(s * 7.25 + p * 1.5 + n, 400),
                                           std::fmod(s * 3.5 + p * 2.25, 300));
            candidate.strokes.push_back(stroke);
        }
        item.payload = candidate;
        if (Wire::encodedSize(item) > BoardSpec::doodleBudgetBytes)
            break;
        doodle = std::move(candidate);
    }
    item.payload = doodle;
    return item;
}

// The worst the caps allow: a whole batch of upserts of doodles at their
// byte budget, each one measured.
void applyBatchOfDoodlesAtBudget(benchmark::State &state)
{
    const Board board = fullBoard();
    std::vector<Op> ops;
    const BoardItem doodle = doodleAtBudget(1);
    for (int i = 0; i < BoardSpec::maxOpsPerBatch; ++i) {
        BoardItem item = doodle;
        item.id = idNumber(i % BoardSpec::maxLiveItems + 1); // newer versions of the items on the board
        item.updatedAt = ms(2000 + i);
        ops.push_back(Op::upsert(item));
    }
    for (auto _ : state) {
        auto result = BoardLogic::apply(ops, board, ms(3000));
        benchmark::DoNotOptimize(result);
    }
    state.counters["itemBytes"] = static_cast<double>(Wire::encodedSize(doodle));
}
BENCHMARK(applyBatchOfDoodlesAtBudget)->Unit(benchmark::kMillisecond);

// Thinning one long hand-drawn stroke, as drawing does when the pen lifts.
void simplifyStroke(benchmark::State &state)
{
    const std::vector<QPointF> stroke = handDrawn(static_cast<int>(state.range(0)), QPointF(100, 100));
    size_t kept = 0;
    for (auto _ : state) {
        auto thinned = InkGeometry::simplify(stroke, 0.35);
        kept = thinned.size();
        benchmark::DoNotOptimize(thinned);
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(simplifyStroke)->Arg(1118)->Unit(benchmark::kMicrosecond);

void placeLongStroke(benchmark::State &state)
{
    // Starts on a note and runs on over the glass and other notes.
    Board board = fullBoard();
    board.items.resize(20);
    const std::vector<QPointF> stroke = handDrawn(static_cast<int>(state.range(0)), QPointF(100, 100));
    int next = 1000;
    for (auto _ : state) {
        auto placed = InkPlacement::place(stroke, QStringLiteral("ink"), 6, board, PartnerID::a, ms(3000),
                                          InkPlacement::anySurface, [&next] { return idNumber(next++); });
        benchmark::DoNotOptimize(placed);
    }
}
BENCHMARK(placeLongStroke)->Arg(4000)->Unit(benchmark::kMicrosecond);

void eraserLines(benchmark::State &state)
{
    const Board board = boardOfDoodles();
    for (auto _ : state) {
        auto layout = InkEraser::layout(board, ms(3000));
        benchmark::DoNotOptimize(layout);
    }
}
BENCHMARK(eraserLines)->Unit(benchmark::kMicrosecond);

// One movement of the eraser against every line of the board: the per-frame
// cost while rubbing.
void eraserMovement(benchmark::State &state)
{
    const auto lines = InkEraser::layout(boardOfDoodles(), ms(3000));
    for (auto _ : state) {
        auto touched = InkEraser::touched(QPointF(700, 400), QPointF(706, 404), 12, lines);
        benchmark::DoNotOptimize(touched);
    }
}
BENCHMARK(eraserMovement)->Unit(benchmark::kMicrosecond);

// A whole rub across the board: lay out once, 200 movements, then erase.
void eraserRubAcrossTheBoard(benchmark::State &state)
{
    const Board board = boardOfDoodles();
    for (auto _ : state) {
        const auto lines = InkEraser::layout(board, ms(3000));
        QSet<InkRef> rubbed;
        QPointF from(50, 80);
        for (int i = 0; i < 200; ++i) {
            const QPointF to(50 + i * 7.5, 80 + i * 4.5);
            rubbed.unite(InkEraser::touched(from, to, 12, lines));
            from = to;
        }
        auto erased = InkEraser::erasing(rubbed, board, ms(3000));
        benchmark::DoNotOptimize(erased);
    }
}
BENCHMARK(eraserRubAcrossTheBoard)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
