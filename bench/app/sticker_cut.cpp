// Cutting a sticker from a 12-megapixel photo (4000 × 3000, opaque, so it
// goes through the subject lifter), as a JPEG from a camera and as a PNG from
// the clipboard (which cannot be decoded at a reduced size): the whole cut,
// and the longest the GUI thread's event loop goes without a turn while the
// cut runs off it.
#include "../support/gui_benchmark_main.h"
#include "app/composers/sticker_cutter.h"
#include "core/support/task_handle.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace quillet;

namespace {

QByteArray twelveMegapixelPhoto(const char *format)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QLinearGradient sky(0, 0, 0, 3000);
    sky.setColorAt(0, QColor(200, 215, 230));
    sky.setColorAt(1, QColor(235, 228, 215));
    QPainter painter(&photo);
    painter.fillRect(photo.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(190, 60, 70));
    painter.drawEllipse(QRectF(1300, 800, 1400, 1500));
    painter.setBrush(QColor(60, 110, 70));
    painter.drawRect(QRectF(1800, 2200, 400, 500));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, format, 90);
    return bytes;
}

void stickerCut(benchmark::State &state)
{
    const QByteArray photo = twelveMegapixelPhoto(state.range(0) == 0 ? "JPG" : "PNG");
    const StickerCutter cutter;
    double longestStallMs = 0;
    for (auto _ : state) {
        auto handle = spawn([&](CancellationToken) { return cutter.cut(photo); });
        // A timer ticking every millisecond measures how long the loop stalls.
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStallMs = std::max(longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start(1);
        while (!handle.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(handle.resultNow().png.size());
    }
    state.counters["longest_gui_stall_ms"] = longestStallMs;
}

} // namespace

BENCHMARK(stickerCut)
    ->ArgName("png")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv)
{
    return quillet::bench::runWithApplication(argc, argv);
}
