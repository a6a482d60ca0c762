// What the moving faces cost while they move: one frame of the record's
// turning cover and one frame of the red thread, at the device scale of a
// high-density screen. The share of one core is the frame time times the
// frame rate each runs at (20 and 60 frames a second). CPU time is the
// process's, since Qt may paint on helper threads.
#include "widgets/items/disk_view.h"
#include "widgets/items/turning_art.h"
#include "widgets/thread/red_thread.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <map>

using namespace quillet;

namespace {

const Date start = Date::fromSeconds(1'750'000'000);

class OneCover final : public ArtworkLookup {
public:
    explicit OneCover(QImage cover) : m_cover(std::move(cover)) {}
    std::optional<QImage> artwork(const QUrl &) const override { return m_cover; }
    void loadArtwork(const QUrl &) override {}

private:
    QImage m_cover;
};

QImage coverImage()
{
    QImage cover(600, 600, QImage::Format_RGB32);
    QPainter painter(&cover);
    QLinearGradient gradient(0, 0, 600, 600);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(cover.rect(), gradient);
    return cover;
}

// The share of one core, in percent, spent at `framesPerSecond`: the CPU time
// of one frame times the frame rate.
void setShare(benchmark::State &state, double framesPerSecond)
{
    state.counters["core_share_percent"] =
        benchmark::Counter(double(state.iterations()) / (framesPerSecond * 100),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RecordDiskFrame(benchmark::State &state)
{
    const double deviceScale = double(state.range(0));
    OneCover store(coverImage());
    NowPlaying sample;
    sample.isPlaying = true;
    sample.sampledAt = start;
    sample.title = "harvest moon";
    sample.artist = "the slow hours";
    sample.artworkURL = QUrl("https://covers.example/a.jpg");
    const DiskView view({sample, "mia", true, true, false}, &store);
    QImage target((DiskView::size * deviceScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    PaintContext context;
    context.deviceScale = deviceScale;
    context.now = start.addingSeconds(5); // past the cover's fade-in
    {
        // The first frame builds the record's cached layers.
        QPainter painter(&target);
        view.paint(painter, DiskView::size, context);
    }
    for (auto _ : state) {
        context.now = context.now.addingSeconds(1 / TurningArt::framesPerSecond);
        // Drawn over the last frame: clearing is the board's cost.
        QPainter painter(&target);
        painter.scale(deviceScale, deviceScale);
        view.paint(painter, DiskView::size, context);
    }
    setShare(state, TurningArt::framesPerSecond);
}
BENCHMARK(BM_RecordDiskFrame)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_RedThreadFrame(benchmark::State &state)
{
    const double deviceScale = double(state.range(0));
    const RedThread thread(start, CanvasTransform::identity());
    QImage target((QSizeF(1600, 1000) * deviceScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    double seconds = 0;
    {
        // The first frame builds the thread's cached layers.
        QPainter painter(&target);
        thread.paint(painter, start.addingSeconds(1), deviceScale);
    }
    for (auto _ : state) {
        // Cycles through the growing part of the timeline.
        seconds = seconds >= 2.8 ? 0.02 : seconds + RedThread::frameInterval;
        // Drawn over the last frame: clearing the board is the board's cost.
        QPainter painter(&target);
        painter.scale(deviceScale, deviceScale);
        thread.paint(painter, start.addingSeconds(seconds), deviceScale);
    }
    setShare(state, 1 / RedThread::frameInterval);
}
BENCHMARK(BM_RedThreadFrame)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
