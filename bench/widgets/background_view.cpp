// What the breathing background costs at 12 frames a second on a 1920 × 1080
// window: CPU time of the process per second of wall time.

#include "widgets/background/background_view.h"
#include "../support/gui_benchmark_main.h"
#include "widgets/background/background_sheet.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <sys/resource.h>

using namespace quillet;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A fresh sheet frame, as drawn whenever the breathing moves a step.
void BM_SheetFrame(benchmark::State &state)
{
    BackgroundSheet sheet;
    double shift = 0;
    for (auto _ : state) {
        shift = shift > 0.029 ? -0.03 : shift + 0.001;
        benchmark::DoNotOptimize(sheet.frame(QSize(1920, 1080), BackgroundID::sky, 805, shift).constBits());
    }
}
BENCHMARK(BM_SheetFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The view breathing on the real clock for five seconds.
void BM_BreathingAt12Fps(benchmark::State &state)
{
    for (auto _ : state) {
        AnimationDriver driver;
        AmbientMotionMonitor monitor(nullptr, nullptr);
        BackgroundView view(BackgroundID::sky, 805, &driver, &monitor);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(1920, 1080);
        view.show();
        QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        int painted = 0;
        // Paint the whole window whenever the view has asked for it (its sheet
        // moved a step), as the window system would.
        double presented = -1;
        QTimer present;
        QObject::connect(&present, &QTimer::timeout, [&] {
            if (view.shownShift() == presented)
                return;
            presented = view.shownShift();
            QPainter painter(&target);
            view.render(&painter);
            ++painted;
        });
        present.start(AnimationDriver::ambientPeriodMs);
        QEventLoop loop;
        QTimer::singleShot(5'000, &loop, &QEventLoop::quit);
        const double before = cpuSeconds();
        const int framesBefore = view.sheet().framesDrawn();
        loop.exec();
        state.counters["cpu_percent_of_core"] = (cpuSeconds() - before) / 5 * 100;
        state.counters["sheet_frames_per_s"] = (view.sheet().framesDrawn() - framesBefore) / 5.0;
        state.counters["presents_per_s"] = painted / 5.0;
    }
}
BENCHMARK(BM_BreathingAt12Fps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return quillet::bench::runWithApplication(argc, argv);
}
