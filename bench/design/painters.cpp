// Painting the design's glass and tape the way a window repaints them: the
// same button or strip again and again, drawn from its kept picture; and,
// for comparison, a button whose picture must be rendered first.
#include "design/font_registry.h"
#include "design/glass_button_style.h"
#include "design/tape_view.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace quillet;

namespace {

constexpr double deviceScale = 2;

QImage canvas()
{
    QImage image(int(200 * deviceScale), int(120 * deviceScale), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xe7, 0xd9, 0xc3));
    return image;
}

// One quiet glass button of 96 × 38 points at 2×, at rest or at a step of its
// hover animation.
void glassButtonPaint(benchmark::State &state)
{
    QImage image = canvas();
    const GlassButtonStyle style = GlassButtonStyle::quiet();
    const QRectF rect(50, 40, 96, 38);
    const double scale = state.range(0) == 0 ? 1.0 : 1.0 + state.range(0) * 0.001;
    for (auto _ : state) {
        QPainter painter(&image);
        painter.scale(deviceScale, deviceScale);
        style.paint(painter, rect, QStringLiteral("not yet"), {}, scale);
    }
    state.SetLabel(state.range(0) == 0 ? "at rest" : "mid-hover");
}
BENCHMARK(glassButtonPaint)->Arg(0)->Arg(13)->Unit(benchmark::kMicrosecond);

// The same button where no picture is kept: each paint is a new width (never
// met before, across repetitions too).
void glassButtonFirstPaint(benchmark::State &state)
{
    QImage image = canvas();
    const GlassButtonStyle style = GlassButtonStyle::quiet();
    static double width = 96;
    for (auto _ : state) {
        width += 1.0 / 64;
        QPainter painter(&image);
        painter.scale(deviceScale, deviceScale);
        style.paint(painter, QRectF(50, 40, width, 38), QStringLiteral("not yet"), {});
    }
}
BENCHMARK(glassButtonFirstPaint)->Unit(benchmark::kMicrosecond);

// A strip of tape on a note, turned as tape lies.
void tapePaint(benchmark::State &state)
{
    QImage image = canvas();
    const TapeView tape(QStringLiteral("pin1"), -8, 42, 74);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.scale(deviceScale, deviceScale);
        tape.paint(painter, QPointF(100, 60));
    }
}
BENCHMARK(tapePaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    FontRegistry::ensureRegistered();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
