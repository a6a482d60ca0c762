// Speed of the board view on a full desktop board at 1920 × 1080: the first
// frame, a frame while one item moves (only that layer is drawn again), and
// what a still board costs over ten seconds.

#include "widgets/board/board_view.h"
#include "core/model/board_constants.h"
#include "widgets/support/animation_driver.h"

#include "../support/spin_until.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>

#include <cmath>

using namespace quillet;

namespace {

class ManualClock final : public Clock {
public:
    Date at = Date::fromSeconds(1'800'000'000);
    Date now() const override { return at; }
};

QUuid idNumber(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A doodle at the side limit, filled with the most strokes and points a
// doodle's byte budget lets through: wandering lines of small steps, as a
// hand draws them.
DoodlePayload bigDoodle(int seed)
{
    DoodlePayload doodle;
    doodle.width = 500;
    doodle.height = 500;
    for (int s = 0; s < 40; ++s) {
        InkStroke stroke;
        stroke.ink = QStringLiteral("ink");
        stroke.width = 4;
        QPointF at(50 + (s * 37 + seed * 13) % 400, 50 + (s * 53 + seed * 7) % 400);
        for (int p = 0; p < 120; ++p) {
            at += QPointF(3 * std::cos(0.15 * p + s), 3 * std::sin(0.11 * p * (1 + s % 3)));
            stroke.points.push_back(at);
        }
        doodle.strokes.push_back(stroke);
    }
    return doodle;
}

// 60 items, every kind in turn, spread over the canvas.
Board fullBoard()
{
    Board board;
    board.background = BackgroundID::sage;
    for (int i = 0; i < BoardSpec::maxLiveItems; ++i) {
        BoardItem item;
        item.id = idNumber(i + 1);
        item.center = QPointF(100 + (i % 10) * 155, 120 + (i / 10) * 160);
        item.rotationDegrees = (i % 7) - 3;
        item.z = i;
        switch (static_cast<ItemKind>(i % 11)) {
        case ItemKind::note:
            item.payload = NotePayload{};
            break;
        case ItemKind::photo: {
            PhotoPayload photo;
            photo.aspect = 0.8;
            item.payload = photo;
            break;
        }
        case ItemKind::countdown:
            item.payload = CountdownPayload{};
            break;
        case ItemKind::nowPlayingSlot:
            item.payload = NowPlayingSlotPayload{};
            break;
        case ItemKind::location:
            item.payload = LocationPayload{};
            break;
        case ItemKind::timezones:
            item.payload = TimezonesPayload{};
            break;
        case ItemKind::calendar:
            item.payload = CalendarPayload{};
            break;
        case ItemKind::pomodoro:
            item.payload = PomodoroPayload{};
            break;
        case ItemKind::sticker:
            item.payload = StickerPayload{};
            break;
        case ItemKind::doodle:
            item.payload = bigDoodle(i);
            break;
        case ItemKind::carousel: {
            CarouselPayload carousel;
            carousel.photos.push_back({idNumber(1000 + i), std::nullopt, 1.2});
            item.payload = carousel;
            break;
        }
        }
        board.items.push_back(item);
    }
    return board;
}

struct Desktop {
    ManualClock clock;
    AnimationDriver driver{clock};
    BoardView view{BoardMode::desktop, &driver};
    QImage frame{1920, 1080, QImage::Format_RGB32};

    explicit Desktop(bool ambient = false)
    {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(1920, 1080);
        view.show();
        BoardEnvironment environment;
        environment.ambientEnabled = ambient;
        view.setEnvironment(environment);
    }

    void render(const QRect &region)
    {
        QPainter painter(&frame);
        view.render(&painter, QRectF(region), region);
    }
};

void BM_FirstFrame(benchmark::State &state)
{
    const Board board = fullBoard();
    for (auto _ : state) {
        Desktop desktop;
        desktop.view.setBoard(board);
        desktop.render(QRect(0, 0, 1920, 1080));
        benchmark::DoNotOptimize(desktop.frame.constBits());
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FrameAfterOneItemMoves(benchmark::State &state)
{
    Desktop desktop;
    Board board = fullBoard();
    desktop.view.setBoard(board);
    desktop.render(QRect(0, 0, 1920, 1080));
    int flattened = 0;
    for (const BoardItem &item : board.items)
        if (ItemLayer *layer = desktop.view.layer(item.id))
            flattened += layer->flattenCount();
    int step = 0;
    for (auto _ : state) {
        // One note moves; the frame redraws the region it leaves and enters.
        BoardItem &moving = board.items[0];
        ItemLayer *layer = desktop.view.layer(moving.id);
        const QRectF before = layer->sceneBoundingRect();
        moving.center.setX(step++ % 2 ? 100 : 140);
        desktop.view.setBoard(board);
        desktop.clock.at = desktop.clock.at.addingSeconds(1.0 / 60);
        desktop.driver.advance(AnimationDriver::Cadence::frame);
        const QRect dirty = desktop.view.mapFromScene(before | layer->sceneBoundingRect()).boundingRect();
        desktop.render(dirty.adjusted(-2, -2, 2, 2));
        benchmark::DoNotOptimize(desktop.frame.constBits());
    }
    int after = 0;
    for (const BoardItem &item : board.items)
        if (ItemLayer *layer = desktop.view.layer(item.id))
            after += layer->flattenCount();
    state.counters["layers_flattened"] = after - flattened;
}
BENCHMARK(BM_FrameAfterOneItemMoves)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A whole frame once every layer's image is made: what a change under all
// of them (the breathing backdrop) costs.
void BM_FullFrameCached(benchmark::State &state)
{
    Desktop desktop;
    desktop.view.setBoard(fullBoard());
    desktop.render(QRect(0, 0, 1920, 1080));
    for (auto _ : state) {
        desktop.render(QRect(0, 0, 1920, 1080));
        benchmark::DoNotOptimize(desktop.frame.constBits());
    }
}
BENCHMARK(BM_FullFrameCached)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same through the widget's own paint path, as the window system asks.
void BM_FullRepaint(benchmark::State &state)
{
    Desktop desktop;
    desktop.view.setBoard(fullBoard());
    desktop.view.viewport()->repaint();
    for (auto _ : state)
        desktop.view.viewport()->repaint();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The board greyed (the editor's board behind a page or a card) repainting
// what changed: one small change, or two as small far apart (a corner each).
// A region is not its bounding rectangle: two far apart cost about what
// two near ones do, not a whole-board picture.
void greyedRepaint(benchmark::State &state, const QRegion &changed)
{
    Desktop desktop;
    desktop.view.setBoard(fullBoard());
    desktop.view.viewport()->repaint();
    desktop.view.setSaturation(0.3);
    desktop.view.viewport()->repaint();
    for (auto _ : state)
        desktop.view.viewport()->repaint(changed);
}
void BM_GreyedRepaintOneSmallChange(benchmark::State &state)
{
    greyedRepaint(state, QRegion(40, 40, 60, 60));
}
BENCHMARK(BM_GreyedRepaintOneSmallChange)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_GreyedRepaintTwoSmallChangesFarApart(benchmark::State &state)
{
    greyedRepaint(state, QRegion(40, 40, 60, 60) + QRegion(1800, 1000, 60, 60));
}
BENCHMARK(BM_GreyedRepaintTwoSmallChangesFarApart)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Counts the timer events the whole process receives.
class TimerCounter final : public QObject {
public:
    int timers = 0;
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers;
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The board a newcomer starts with: two now-playing slots and a turned
// countdown three days away, its seconds ticking.
Board starterLike(Date now)
{
    Board board;
    board.background = BackgroundID::oat;
    const auto add = [&board](int n, QPointF centre, double rotation, Payload payload) {
        BoardItem item;
        item.id = idNumber(n);
        item.center = centre;
        item.rotationDegrees = rotation;
        item.z = n;
        item.payload = std::move(payload);
        board.items.push_back(item);
    };
    add(1, {210, 250}, 0, NowPlayingSlotPayload{PartnerID::a});
    add(2, {1390, 250}, 0, NowPlayingSlotPayload{PartnerID::b});
    add(3, {800, 880}, -2.4, CountdownPayload{now.addingSeconds(3 * 86'400 + 0.5), QString()});
    return board;
}

// A board at rest on the real clock for `seconds` of wall time, as the
// window system paints it: what it costs per second of CPU time.
void restingBoard(benchmark::State &state, BoardMode mode, QSize size, bool ambient, bool starter,
                  int seconds = 10)
{
    for (auto _ : state) {
        AnimationDriver driver;
        BoardView view(mode, &driver);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(size);
        view.show();
        BoardEnvironment environment;
        environment.ambientEnabled = ambient;
        view.setEnvironment(environment);
        const Board board = starter ? starterLike(driver.now()) : fullBoard();
        view.setBoard(board);
        view.grab();
        // Measured at rest: once the first paint has been shown and no
        // spring moves any more (the ambient cadence, if allowed, runs on:
        // it is part of what rest costs).
        spinUntil([&] { return !driver.isRunning(AnimationDriver::Cadence::frame); });
        QCoreApplication::sendPostedEvents();

        const auto total = [&](auto count) {
            int sum = 0;
            for (const BoardItem &item : board.items)
                if (ItemLayer *layer = view.layer(item.id))
                    sum += count(*layer);
            return sum;
        };
        const auto flattened = [&] { return total([](const ItemLayer &l) { return l.flattenCount(); }); };
        const auto parts = [&] { return total([](const ItemLayer &l) { return l.partCount(); }); };
        const int flattenedBefore = flattened();
        const int partsBefore = parts();
        TimerCounter counter;
        qApp->installEventFilter(&counter);
        QEventLoop loop;
        // The loop's own end is a timer too; it is left out of the count.
        QTimer::singleShot(seconds * 1'000, &loop, &QEventLoop::quit);
        const double cpuBefore = cpuSeconds();
        loop.exec();
        const double cpu = cpuSeconds() - cpuBefore;
        qApp->removeEventFilter(&counter);
        state.counters["timer_wakeups"] = counter.timers - 1;
        state.counters["paints"] = counter.paints;
        state.counters["layers_flattened"] = flattened() - flattenedBefore;
        state.counters["parts_redrawn"] = parts() - partsBefore;
        state.counters["cpu_ms_per_s"] = cpu * 1000 / seconds;
        state.counters["driver_running"] = driver.isRunning(AnimationDriver::Cadence::frame);
    }
}

void BM_StillBoardTenSeconds(benchmark::State &state)
{
    restingBoard(state, BoardMode::desktop, {1920, 1080}, false, false);
}
BENCHMARK(BM_StillBoardTenSeconds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_StillBoardBreathingTenSeconds(benchmark::State &state)
{
    restingBoard(state, BoardMode::desktop, {1920, 1080}, true, false);
}
BENCHMARK(BM_StillBoardBreathingTenSeconds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The starter board on the desktop at rest, as a fresh desktop shows it:
// motion on, so the countdown's numbers roll each second over the window's
// breathing backdrop. cpu_ms_per_s is what one such second costs to draw,
// over two whole breaths of the curtains (how much cloth a step moves follows
// the breath).
void BM_CountdownSecondOnTheDesktop(benchmark::State &state)
{
    restingBoard(state, BoardMode::desktop, {1920, 1080}, true, true, 15);
}
BENCHMARK(BM_CountdownSecondOnTheDesktop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The board window's board at rest (1216 × 820, the editor's board with the
// starter board, curtains breathing, the countdown ticking): cpu_ms_per_s
// is what its frames cost to draw each second, before the window system's
// own composition.
void BM_BoardWindowFrameAtRest(benchmark::State &state)
{
    restingBoard(state, BoardMode::editor, {1216, 820}, true, true, 15);
}
BENCHMARK(BM_BoardWindowFrameAtRest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt rasterises large images on its global thread pool; with
    // QUILLET_BENCH_ONE_THREAD set it draws on the main thread alone, which
    // shows what that parallelism costs in CPU time.
    if (qEnvironmentVariableIsSet("QUILLET_BENCH_ONE_THREAD"))
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
