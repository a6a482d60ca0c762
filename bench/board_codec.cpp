// Encoding and decoding a full board (60 items, doodles at their stroke
// limits) and measuring an item's encoded size, per operation.
#include "core/model/board.h"
#include "core/model/board_constants.h"
#include "core/model/wire.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace quillet;

namespace {

// Writes n as twelve zero-padded hex digits in the last group, so 1000 gives 0000000003e8 and the
// same n gives the same id in each run.
QUuid idFor(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 16, QLatin1Char('0')));
}

// A doodle of the most strokes a doodle may hold, with as many points per
// stroke as still keep the encoded payload inside its byte budget.
DoodlePayload fullDoodle(int seed)
{
    // Holds the last doodle that fitted. If even one point per stroke went over the budget, this
    // one without strokes would be returned.
    DoodlePayload doodle{400, 300, {}, std::nullopt};
    // The loop has no upper bound: it ends because each round encodes more points than the last,
    // which needs at least one stroke per doodle.
    for (int pointsPerStroke = 1;; ++pointsPerStroke) {
        DoodlePayload candidate = doodle;
        candidate.strokes.clear();
        for (int s = 0; s < BoardSpec::maxStrokesPerDoodle; ++s) {
            InkStroke stroke{QStringLiteral("inkRed"), 4.5, {}};
            // The remainders keep points inside the 400 × 300 doodle, and the seed shifts x so
            // that doodles differ: stroke 2, point 4, seed 6 lands at (26.5, 16).
            for (int p = 0; p < pointsPerStroke; ++p)
                stroke.points.emplace_back(std::fmod(s * 7.25 + p * 1.5 + seed, 400),
                                           std::fmod(s * 3.5 + p * 2.25, 300));
            candidate.strokes.push_back(stroke);
        }
        // A payload of exactly the budget still fits. Only the payload is measured here, not the
        // item that will carry it.
        if (Wire::encode(candidate).size() > BoardSpec::doodleBudgetBytes)
            return doodle;
        doodle = candidate;
    }
}

Board fullBoard()
{
    // Fixed dates instead of the clock keep the encoded bytes the same from run to run.
    Board board{BackgroundID::butter, Date{1767225600}, Date{1767312000}, {}, {}};
    const Date t = Wire::dateFromMilliseconds(1767225600000);
    for (int i = 0; i < BoardSpec::maxLiveItems; ++i) {
        Payload payload;
        // The remainder decides the kind, so 60 items make ten of each. The item benchmarks below
        // pick by index and rely on this order: 0 is a doodle, 1 a note, 3 a carousel.
        switch (i % 6) {
        case 0:
            payload = fullDoodle(i);
            break;
        case 1:
            payload = NotePayload{
                PMNode::doc({PMNode::paragraph({PMNode::textNode(
                                 QStringLiteral("a note of some length, café / ok"),
                                 std::vector{PMMark::bold(), PMMark::textColor("#aa3355")})}),
                             PMNode::paragraph({PMNode::textNode(QStringLiteral("second line"))})}),
                "blush", "pin1", t.addingSeconds(86400)};
            break;
        case 2:
            payload = PhotoPayload{idFor(1000 + i), QStringLiteral("by the sea"), t, 1.5};
            break;
        case 3: {
            CarouselPayload carousel;
            // Carousels come every sixth item, so their ids start 240 apart (2120 for item 3, 2360
            // for item 9) and do not collide while a carousel holds no more photos than that.
            for (int p = 0; p < CarouselPayload::maxPhotos; ++p)
                carousel.photos.push_back({idFor(2000 + i * 40 + p), t, 0.75});
            payload = carousel;
            break;
        }
        case 4:
            payload = PomodoroPayload{25, PomodoroPhase::block, t, PartnerID::a, std::nullopt};
            break;
        default:
            payload = CountdownPayload{t.addingSeconds(1e6), QStringLiteral("until we meet again")};
            break;
        }
        // The payload can be moved because each pass builds a new one.
        board.items.push_back(BoardItem{idFor(i), QPointF(100 + i * 20, 100 + i * 13.5), -3.25, 1.1, i,
                                        i % 2 ? PartnerID::a : PartnerID::b, t, t, std::move(payload)});
    }
    return board;
}

// Built on the first call and then kept until the program ends, so references into it stay valid.
// Callers fetch it before their timed loop, which keeps the costly search for full doodles out of
// the results.
const Board &sharedBoard()
{
    static const Board board = fullBoard();
    return board;
}

void BM_EncodeBoard(benchmark::State &state)
{
    const Board &board = sharedBoard();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray json = Wire::encode(board);
        bytes = json.size();
        benchmark::DoNotOptimize(json.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    // One size stands for all iterations, since the board never changes.
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_EncodeBoard)->Unit(benchmark::kMillisecond);

void BM_DecodeBoard(benchmark::State &state)
{
    const QByteArray json = Wire::encode(sharedBoard());
    for (auto _ : state) {
        // The board is also destroyed inside the loop, so freeing it counts towards the time.
        Board board = Wire::decode<Board>(json);
        benchmark::DoNotOptimize(board.items.data());
    }
    state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(BM_DecodeBoard)->Unit(benchmark::kMillisecond);

// Reading the board and writing it again, beside Qt's own reading and
// writing of the same bytes as plain JSON (the goal: at most twice that).
void BM_DecodeEncodeBoard(benchmark::State &state)
{
    const QByteArray json = Wire::encode(sharedBoard());
    for (auto _ : state) {
        const QByteArray again = Wire::encode(Wire::decode<Board>(json));
        benchmark::DoNotOptimize(again.constData());
    }
    state.counters["bytes"] = static_cast<double>(json.size());
    state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(BM_DecodeEncodeBoard)->Unit(benchmark::kMillisecond);

// The yardstick for the round trip above: same input bytes, but parsed into a generic document
// without building a Board.
void BM_PlainJsonDocumentRoundTrip(benchmark::State &state)
{
    const QByteArray json = Wire::encode(sharedBoard());
    for (auto _ : state) {
        const QByteArray again = QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(again.constData());
    }
    state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(BM_PlainJsonDocumentRoundTrip)->Unit(benchmark::kMillisecond);

// Writing one item, and what the board logic does for every upsert:
// counting the bytes it would write.
void BM_EncodeItem(benchmark::State &state)
{
    // An index past the end throws here instead of reading outside the vector.
    const BoardItem &item = sharedBoard().items.at(static_cast<std::size_t>(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        size = Wire::encode(item).size();
        benchmark::DoNotOptimize(size);
    }
    state.SetLabel(toString(item.kind()).toStdString());
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeItem)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// Takes the same items as BM_EncodeItem and reports the same counter, so the two sizes can be
// compared in the output; nothing here checks that they agree.
void BM_EncodedItemSize(benchmark::State &state)
{
    const BoardItem &item = sharedBoard().items.at(static_cast<std::size_t>(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        size = Wire::encodedSize(item);
        benchmark::DoNotOptimize(size);
    }
    state.SetLabel(toString(item.kind()).toStdString());
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodedItemSize)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
