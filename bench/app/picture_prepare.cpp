// Placing a 24-megapixel photo: decode (shrunk while decoding), orient,
// flatten and encode the 1600-pixel JPEG, write it to the media cache and hand
// it to the image store, through AppMedia::addPhoto as the editor calls it.
// Reports the time per photo and, as the counter gui_stall_ms, the longest
// gap between ticks of a 1 ms timer on the GUI thread while it ran: the goal
// is that the GUI thread is never blocked by the picture work (a stall of a
// few milliseconds at most, for staging the item and the image store).
//
// prepare_only times MediaStore::downscaledJPEG alone on one thread.
#include "app/media/app_media.h"
#include "app/media/media_store.h"
#include "app/model/app_model.h"
#include "app/support/keychain_access.h"
#include "core/support/manual_sleeper.h"
#include "core/support/task_handle.h"

#include "support/memory_keychain.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

using namespace quillet;

namespace {

// A 6000 × 4000 camera-like JPEG (gradients and grain, so it does not
// compress to nothing) whose EXIF orientation turns it a quarter.
const QByteArray &photo24MP()
{
    static const QByteArray bytes = [] {
        QImage image(6000, 4000, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grain = int(random.bounded(24u));
                line[x] = qRgb((x / 24 + grain) & 255, (y / 16 + grain) & 255, ((x + y) / 40 + grain) & 255);
            }
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(92);
        writer.write(image);
        // APP1 "Exif" with IFD0 holding Orientation = 6.
        QByteArray tiff("II\x2A\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
                        "\x00\x00\x00\x00",
                        26);
        const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
        char length[2];
        qToBigEndian(quint16(payload.size() + 2), length);
        return jpeg.left(2) + QByteArray("\xFF\xE1", 2) + QByteArray(length, 2) + payload + jpeg.mid(2);
    }();
    return bytes;
}

void prepareOnly(benchmark::State &state)
{
    const QByteArray &bytes = photo24MP();
    for (auto _ : state) {
        auto jpeg = MediaStore::downscaledJPEG(bytes, MediaStore::boardQuality);
        if (!jpeg)
            state.SkipWithError("no JPEG");
        benchmark::DoNotOptimize(jpeg);
    }
    state.counters["megapixels"] = 24;
}

void addPhotoKeepsTheGuiThreadFree(benchmark::State &state)
{
    const QByteArray &bytes = photo24MP();
    QTemporaryDir dir;
    auto clock = std::make_shared<ManualSleeper>(Date{1800000000});
    AppEnvironment env;
    env.paths = AppPaths{dir.filePath(QStringLiteral("data"))};
    env.defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
    env.keychain = std::make_shared<KeychainStore>(std::make_shared<quillet::test::MemoryKeychain>());
    env.clock = clock;
    env.sleeper = clock;
    AppModel model(std::move(env));

    qint64 longestStall = 0;
    for (auto _ : state) {
        // A 1 ms ticker on the GUI thread: a gap between ticks is a stall.
        QElapsedTimer sinceTick;
        qint64 stall = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] { stall = std::max(stall, sinceTick.restart()); });
        bool placed = false;
        auto task = spawn([&](CancellationToken) -> QCoro::Task<> {
            const auto id = co_await model.media().addPhoto(bytes, QPointF(800, 500));
            placed = id.has_value();
        });
        sinceTick.start();
        ticker.start();
        while (!task.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        stall = std::max(stall, sinceTick.elapsed());
        if (!placed)
            state.SkipWithError("the photo was not placed");
        longestStall = std::max(longestStall, stall);
    }
    state.counters["gui_stall_ms"] = double(longestStall);
}

} // namespace

BENCHMARK(prepareOnly)->Name("prepare_only")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(addPhotoKeepsTheGuiThreadFree)
    ->Name("add_photo_24mp")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.hallowby.plimsy.*=false"));
    photo24MP(); // made once, outside the measurements
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
