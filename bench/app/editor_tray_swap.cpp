// Cost of one frame of the tray and pen case swapping places: the pen case,
// in a window at a device pixel ratio of 2, drawn through the swap's blur,
// scale and fade halfway (where both pieces are blurred, each half way) and
// nearly gone, and in place dimmed as while a note is written. A frame at
// 60 Hz has 16.7 ms for everything; mid-swap the tray is drawn the same way
// beside it. Each frame saves its last picture where the test renders go.

#include "../support/gui_benchmark_main.h"
#include "app/composers/pen_case.h"
#include "app/composers/pen_hands.h"
#include "app/editor/tray_swap_effect.h"
#include "support/render_folder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QPainter>

using namespace quillet;

namespace {

void drawPenCase(benchmark::State &state, double gone, double opacity = 1)
{
    PenHands pen;
    pen.setTool(PenTool::marker);
    // Inside a window, as in the editor, with room around it for the blur.
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto *penCase = new PenCase(
        &pen, [] {}, [](std::optional<QString>) {}, &window);
    penCase->adjustSize();
    penCase->move(30, 30);
    window.resize(penCase->size() + QSize(60, 60));
    window.show();
    auto *effect = new TraySwapEffect;
    effect->setLook(gone, opacity);
    penCase->setGraphicsEffect(effect);
    QImage frame(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    for (auto _ : state) {
        frame.fill(Qt::white);
        window.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    // The last frame, to look at.
    frame.save(
        QDir(quillet::test::renderFolder(QStringLiteral("bench-renders")))
            .filePath(QStringLiteral("tray-swap-%1-%2.png").arg(int(gone * 100)).arg(int(opacity * 100))));
}

void BM_PenCaseInPlaceDimmed(benchmark::State &state)
{
    drawPenCase(state, 0, 0.55);
}
void BM_PenCaseHalfwaySwapped(benchmark::State &state)
{
    drawPenCase(state, 0.5);
}
void BM_PenCaseNearlyGone(benchmark::State &state)
{
    drawPenCase(state, 0.95);
}

} // namespace

BENCHMARK(BM_PenCaseInPlaceDimmed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PenCaseHalfwaySwapped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PenCaseNearlyGone)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return quillet::bench::runWithApplication(argc, argv);
}
