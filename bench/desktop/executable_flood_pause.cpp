// The other computer's batches pouring into the real app while a person
// writes a note in it, measured from outside the app as the person meets it:
// the real executable on an X display of its own under openbox, joined to a
// nearly full board on a loopback room, a note typed with real X keys all
// through the flood.
//
// still_ms: the longest the board window's pixels (read from the display's
// frame buffer) held still while the board kept changing under it; probe_ms:
// the longest the app took to answer the UI probe (answered once it has
// handled the input, posted work and paints it had in hand); longest_pause_ms,
// the longer of the two (the goal: well under 2 s); caught_up_s: from the
// first batch sent until this computer's board file holds the room's board.
// load_start/load_end: the machine's one-minute load average then.
//
// A run of its own floods with 20 000 batches; the suite's quick pass
// (--benchmark_min_time under a second) with 500, so that it ends in seconds.
// --flood_batches=N chooses another flood. Run it inside scripts/headless
// (a session bus and a keyring): scripts/headless build/bench/bench_executable_flood_pause
#include "flooded_desk.h"

#include "../support/gui_benchmark_main.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

using namespace quillet;
using namespace quillet::test;

namespace {

using Clock = std::chrono::steady_clock;

qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The machine's load average over the last minute.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble() : -1;
}

// Watches an area of the screen in the display's frame buffer file, on a
// thread of its own, as a camera on the monitor would: the longest the area
// went without changing, between two changes.
class ScreenWatch {
public:
    ScreenWatch(const QString &framebufferFile, const QRect &area) : m_file(framebufferFile), m_area(area) {}
    ~ScreenWatch() { stop(); }

    bool start()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        // Xvfb keeps its screen in this file, mapped: a mapping of our own
        // sees each frame as it is drawn.
        m_pixels = m_file.map(0, m_file.size());
        if (!m_pixels)
            return false;
        const std::optional<XwdLayout> layout =
            XwdLayout::of(QByteArray::fromRawData(reinterpret_cast<const char *>(m_pixels), m_file.size()));
        const QRect area =
            m_area.intersected(layout ? QRect(0, 0, int(layout->width), int(layout->height)) : QRect());
        if (area.isEmpty())
            return false;
        m_thread = std::thread([this, pixels = *layout, area] { watch(pixels, area); });
        return true;
    }
    // Stops watching; the longest still time since start() between two
    // changes of the area, and how many changes were seen.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 longestStill() const { return m_longest; }
    int changes() const { return m_changes; }

private:
    void watch(const XwdLayout &layout, const QRect &area)
    {
        const qsizetype rowBytes = qsizetype(area.width()) * layout.bytesPerPixel;
        const auto row = [&](int y) {
            return m_pixels + layout.start + qint64(y) * layout.bytesPerLine + qint64(area.x()) * layout.bytesPerPixel;
        };
        std::vector<uchar> last(size_t(rowBytes) * size_t(area.height()));
        const auto take = [&] {
            bool changed = false;
            for (int y = 0; y < area.height(); ++y) {
                uchar *kept = last.data() + qsizetype(y) * rowBytes;
                const uchar *now = row(area.y() + y);
                if (std::memcmp(kept, now, size_t(rowBytes)) != 0) {
                    std::memcpy(kept, now, size_t(rowBytes));
                    changed = true;
                }
            }
            return changed;
        };
        take();
        Clock::time_point lastChange = Clock::now();
        while (!m_stop) {
            // A look every 10 ms: finer than a frame a person would miss.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (take()) {
                const Clock::time_point now = Clock::now();
                m_longest = std::max(m_longest.load(), msBetween(lastChange, now));
                lastChange = now;
                ++m_changes;
            }
        }
    }

    QFile m_file;
    QRect m_area;
    const uchar *m_pixels = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_longest = 0;
    std::atomic<int> m_changes = 0;
};

void executableFloodPause(benchmark::State &state)
{
    const int batches = int(state.range(0));
    for (auto _ : state) {
        if (!hasDeskWithWindowManager()) {
            state.SkipWithError("needs Xvfb, xdotool and openbox");
            return;
        }
        FloodedDesk desk;
        if (!desk.open() || !desk.startNote()) {
            // What went wrong, and the app's own lines, beside the report.
            std::fprintf(stderr, "%s\n%s\n", qPrintable(desk.failure()), desk.mira().transcript().c_str());
            state.SkipWithError("the app did not open a note on the board");
            return;
        }
        Person &mira = desk.mira();
        ScreenWatch screen(mira.display().framebufferFile(), mira.screenRect(desk.editor()));

        // Mira writes all through the flood, a key every 120 ms, a phrase at a time.
        QProcess typing;
        QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
        display.insert(QStringLiteral("DISPLAY"), mira.display().name());
        typing.setProcessEnvironment(display);
        const auto typeOn = [&] {
            if (typing.state() == QProcess::NotRunning)
                typing.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                         QStringLiteral("120"),
                                                         QStringLiteral("while the board fills up ")});
        };
        typeOn();

        const double loadStart = loadAverage();
        if (!screen.start()) {
            state.SkipWithError("the display keeps no frame buffer to watch");
            return;
        }
        const Clock::time_point floodStart = Clock::now();
        const auto acked = desk.flood(batches);
        // Asked every 100 ms, as a person's clicks and keys come, until the
        // board is the room's; an app that stays still past ten minutes has
        // stopped.
        constexpr int patience = 600'000;
        qint64 longestAnswer = 0;
        int probes = 0;
        bool caughtUp = false, answered = true;
        while (!caughtUp && answered && msBetween(floodStart, Clock::now()) < patience) {
            const Clock::time_point asked = Clock::now();
            answered = mira.ask(QStringLiteral("sync"), patience).value(QStringLiteral("found")).toBool();
            longestAnswer = std::max(longestAnswer, msBetween(asked, Clock::now()));
            ++probes;
            caughtUp = *acked == batches && desk.holdsTheRoomsBoard();
            typeOn();
            QTest::qWait(100); // the questions' pace
        }
        const double caughtUpSeconds = double(msBetween(floodStart, Clock::now())) / 1000;
        screen.stop();
        typing.kill();
        typing.waitForFinished(5000);
        if (!answered) {
            state.SkipWithError("the app stopped answering");
            return;
        }
        if (!caughtUp) {
            state.SkipWithError("the board never became the room's");
            return;
        }
        state.counters["still_ms"] = double(screen.longestStill());
        state.counters["probe_ms"] = double(longestAnswer);
        state.counters["longest_pause_ms"] = double(std::max(screen.longestStill(), longestAnswer));
        state.counters["caught_up_s"] = caughtUpSeconds;
        state.counters["frames"] = screen.changes();
        state.counters["probes"] = probes;
        state.counters["load_start"] = loadStart;
        state.counters["load_end"] = loadAverage();
    }
}

// The flood this run asks for: --flood_batches=N (taken out of the
// arguments), else a small one on the suite's quick pass, else the full one.
int floodFromArguments(int &argc, char **argv)
{
    std::optional<int> asked;
    bool quick = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--flood_batches=")) {
            asked = argument.mid(16).toInt();
            continue;
        }
        if (argument.startsWith("--benchmark_min_time=")) {
            QByteArray value = argument.mid(21);
            if (value.endsWith('s'))
                value.chop(1);
            bool number = false;
            quick = value.toDouble(&number) < 1 && number;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    return asked.value_or(quick ? 500 : 20'000);
}

} // namespace

int main(int argc, char **argv)
{
    const int batches = floodFromArguments(argc, argv);
    benchmark::RegisterBenchmark("executableFloodPause", executableFloodPause)
        ->ArgName("batches")
        ->Arg(batches)
        ->UseRealTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
    return quillet::bench::runWithApplication(argc, argv);
}
