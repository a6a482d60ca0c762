// What the window behind the board costs: the curtain and the rain glass
// moving at 12 frames a second on a 1920 × 1080 window (CPU time of the process
// per second of wall time, while moving and once still or unseen), and one
// composite of a 1500 × 1700 pane, rendered off the GUI thread.

#include "../support/gui_benchmark_main.h"
#include "core/support/clock.h"
#include "design/tokens.h"
#include "widgets/city_view/city_view_store.h"
#include "widgets/support/animation_driver.h"
#include "widgets/window/composite_canvas.h"
#include "widgets/window/linen_curtain.h"
#include "widgets/window/window_backdrop.h"
#include "widgets/window/window_pane.h"
#include "widgets/window/window_resources.h"
#include "widgets/window/window_shaders.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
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

Here paris(std::optional<Weather> weather)
{
    Here here;
    here.lat = 48.8566;
    here.lon = 2.3522;
    here.label = QStringLiteral("Le Marais");
    here.weather = weather;
    return here;
}

CityPhotoRef photo()
{
    QImage color(1500, 1700, QImage::Format_ARGB32_Premultiplied);
    color.fill(Qt::transparent);
    QImage depth(1500, 1700, QImage::Format_ARGB32_Premultiplied);
    depth.fill(QColor(255, 255, 0));
    QPainter c(&color);
    QPainter d(&depth);
    for (int x = 0; x < 1500; x += 60) {
        const int h = 300 + (x * 37) % 500;
        c.fillRect(QRect(x, 1700 - h, 50, h), QColor(90, 80, 70));
        d.fillRect(QRect(x, 1700 - h, 50, h), QColor(120, 120, 0));
    }
    return std::make_shared<const CityPhoto>(color, depth, QStringList{}, Date::now());
}

// One pane's composite, as the pane renders it off the GUI thread.
void BM_PaneComposite(benchmark::State &state)
{
    WindowResources::install();
    const CityPhotoRef shot = photo();
    const Here here = paris(std::nullopt);
    const CityViewKey key = CityViewKey::make(here.lat, here.lon, 250, false);
    const WindowLens lens{0.03, 0.3, 0.25, 0.25};
    const std::vector<float> uniforms =
        WindowUniforms::pane(here, key, Date::now(), QSizeF(1500, 1700), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(CompositeCanvas::render(&CpuWindowShaders::shared(), shot.get(), uniforms,
                                                         lens, QSizeF(1500, 1700), 1)
                                     .constBits());
}
BENCHMARK(BM_PaneComposite)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Its two steps alone: the sky and city, then the lens.
void BM_PaneCompositeSteps(benchmark::State &state)
{
    WindowResources::install();
    const CityPhotoRef shot = photo();
    const Here here = paris(std::nullopt);
    const CityViewKey key = CityViewKey::make(here.lat, here.lon, 250, false);
    const std::vector<float> uniforms =
        WindowUniforms::pane(here, key, Date::now(), QSizeF(1500, 1700), true);
    const auto &shaders = CpuWindowShaders::shared();
    const QImage sky = shaders.cityWindow(QSize(1500, 1700), shot->color(), shot->depth(),
                                          CompositeCanvas::moon(), uniforms, DS::Window::skyPalette);
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(shaders
                                         .cityWindow(QSize(1500, 1700), shot->color(), shot->depth(),
                                                     CompositeCanvas::moon(), uniforms,
                                                     DS::Window::skyPalette)
                                         .constBits());
        else
            benchmark::DoNotOptimize(shaders.lens(sky, 0.03, 0.3, 0.25, 0.25, 1700.0 / 900).constBits());
    }
}
BENCHMARK(BM_PaneCompositeSteps)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("lens")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The left curtain of a 1920 × 1080 window, and the band it may reach.
const WindowLayout &curtainLayout()
{
    static const WindowLayout layout(QSizeF(1920, 1080), {},
                                     WindowLayout::Measures{34, 50, 52, 26, 26, 36, 21, 16, {0.3}, 1});
    return layout;
}
QRectF leftCurtainReach()
{
    return WindowUniforms::curtainReach(curtainLayout().size, 0, curtainLayout().unit);
}
LinenCurtain leftCurtain()
{
    const WindowLayout &layout = curtainLayout();
    const WindowLight light(layout, std::nullopt, Date::now(), 12);
    const QRectF reach = leftCurtainReach();
    return LinenCurtain(layout.size, reach, WindowUniforms::curtain(layout, 0, light, {}, reach.left()));
}

// One curtain's cloth at a breathing step, as the 12 fps timeline asks for it.
// repainted_per_step: the backdrop points a step asks to paint again.
void BM_CurtainCloth(benchmark::State &state)
{
    LinenCurtain curtain = leftCurtain();
    double t = 0;
    double repainted = 0;
    for (auto _ : state) {
        t += LinenCurtain::stepSeconds;
        for (const QRectF &area : curtain.breathe(&CpuWindowShaders::shared(), Date{t}, true, 1))
            repainted += area.width() * area.height();
    }
    state.counters["repainted_per_step"] = benchmark::Counter(repainted, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CurtainCloth)->Unit(benchmark::kMillisecond);

// The cloth grown fourfold to the device's pixels, as a painting of the whole
// curtain does it: the cost of each repainted pixel of cloth.
void BM_CurtainGrowth(benchmark::State &state)
{
    const QRectF reach = leftCurtainReach();
    LinenCurtain curtain = leftCurtain();
    QImage target(1920, 1080, QImage::Format_RGB32);
    target.fill(Qt::white);
    for (auto _ : state) {
        QPainter painter(&target);
        curtain.paint(painter, &CpuWindowShaders::shared(), Date{0}, true, 1);
    }
    state.SetItemsProcessed(state.iterations() * qint64(reach.width()) *
                            qint64(curtain.clothArea().height()));
}
BENCHMARK(BM_CurtainGrowth)->Unit(benchmark::kMillisecond);

// One pane's glass moved on by a 12 fps step in moderate rain, in place,
// as the pane does between two paintings.
void BM_RainStep(benchmark::State &state)
{
    Here here = paris(Weather{});
    here.weather->code = 63;
    here.weather->tempC = 8;
    const QSizeF size(871, 901);
    const CityViewKey key = CityViewKey::make(here.lat, here.lon, 250, false);
    QImage picture(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 0, size.height());
        sky.setColorAt(0, QColor(70, 90, 120));
        sky.setColorAt(1, QColor(150, 160, 170));
        painter.fillRect(picture.rect(), sky);
    }
    const auto &shaders = CpuWindowShaders::shared();
    double t = 1'734'350'400;
    std::vector<float> before = WindowUniforms::glass(size, here, key, Date{t}, true, 0.82);
    QImage glassed = shaders.glass(picture, before);
    for (auto _ : state) {
        t += 1.0 / 12;
        std::vector<float> after = WindowUniforms::glass(size, here, key, Date{t}, true, 0.82);
        benchmark::DoNotOptimize(shaders.reglaze(glassed, picture, before, after).rectCount());
        before = std::move(after);
    }
}
BENCHMARK(BM_RainStep)->Unit(benchmark::kMicrosecond);

// Moderate rain in Paris on one pane and in London on the other; with no
// places, both panes are curtains.
BoardPresence presenceWithRain(bool rain)
{
    BoardPresence presence;
    presence.me = PartnerID::a;
    if (rain) {
        Here a = paris(Weather{});
        a.weather->code = 63;
        a.weather->tempC = 8;
        Here b = a;
        b.lon = -0.1276;
        b.lat = 51.5;
        presence.here = {{PartnerID::a, a}, {PartnerID::b, b}};
    }
    return presence;
}

// The window painted whole, as at its first showing.
QImage paintedWhole(WindowBackdrop &backdrop)
{
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    backdrop.paint(painter);
    return target;
}

// Paints what the backdrop asked for, as the window system would: the areas
// asked for gathered into one region, which is also the paint engine's own
// clip, as a widget's painter has it.
void paintAsked(WindowBackdrop &backdrop, QImage &target, const QRegion &asked)
{
    target.paintEngine()->setSystemClip(asked);
    {
        QPainter painter(&target);
        painter.setClipRegion(asked);
        backdrop.paint(painter);
    }
    target.paintEngine()->setSystemClip(QRegion());
}

// The window on the real clock for five seconds, painted whenever it asks, as
// the window system would. Arguments: curtains (0: rain on both panes, 1: both
// curtains), moving (1) or still (0: reduce motion on).
void BM_WindowAt12Fps(benchmark::State &state)
{
    const bool curtains = state.range(0) == 1;
    const bool moving = state.range(1) == 1;
    for (auto _ : state) {
        AnimationDriver driver;
        CityViewStore store;
        WindowBackdrop backdrop(driver, &store);
        backdrop.setSize(QSizeF(1920, 1080));
        BoardEnvironment environment;
        environment.reduceMotion = !moving;
        backdrop.setEnvironment(environment);
        backdrop.setPresence(presenceWithRain(!curtains));
        backdrop.waitForPictures();
        QImage target = paintedWhole(backdrop);
        QRegion asked;
        int painted = 0;
        double paintedArea = 0, rectangles = 0;
        QObject::connect(&backdrop, &WindowBackdrop::changed, [&](const QRegion &area) { asked += area; });
        QTimer present;
        QObject::connect(&present, &QTimer::timeout, [&] {
            if (asked.isEmpty())
                return;
            for (const QRect &r : asked)
                paintedArea += double(r.width()) * r.height();
            rectangles += asked.rectCount();
            paintAsked(backdrop, target, asked);
            asked = QRegion();
            ++painted;
        });
        present.start(AnimationDriver::ambientPeriodMs);
        QEventLoop loop;
        QTimer::singleShot(5'000, &loop, &QEventLoop::quit);
        const double before = cpuSeconds();
        loop.exec();
        state.counters["cpu_percent_of_core"] = (cpuSeconds() - before) / 5 * 100;
        state.counters["paints_per_s"] = painted / 5.0;
        // How much of the window a painting covers, and in how many rectangles.
        state.counters["window_share_per_paint"] = painted ? paintedArea / painted / (1920.0 * 1080) : 0;
        state.counters["rectangles_per_paint"] = painted ? rectangles / painted : 0;
    }
}
BENCHMARK(BM_WindowAt12Fps)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"curtains", "moving"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A clock that moves only when told, so that a frame's work is timed alone.
class SteppedClock final : public Clock {
public:
    Date now() const override { return m_now; }
    void advance(double seconds) { m_now = m_now.addingSeconds(seconds); }

private:
    Date m_now = Date::fromSeconds(1'734'350'400);
};

// Rain on both panes frame by frame on a clock of its own: each iteration is
// one 12 fps frame, the glass of both panes moved on and the areas they asked
// for painted under the window system's clip of them. Steadier than the
// real-time run above, whose few hundred milliseconds of work a busy machine
// sways; its figure is the share of a core that 12 such frames a second take.
void BM_RainFrame(benchmark::State &state)
{
    SteppedClock clock;
    AnimationDriver driver(clock);
    CityViewStore store;
    WindowBackdrop backdrop(driver, &store, clock);
    backdrop.setSize(QSizeF(1920, 1080));
    backdrop.setEnvironment(BoardEnvironment{});
    backdrop.setPresence(presenceWithRain(true));
    backdrop.waitForPictures();
    QImage target = paintedWhole(backdrop);
    QRegion asked;
    QObject::connect(&backdrop, &WindowBackdrop::changed, [&](const QRegion &area) { asked += area; });
    const double before = cpuSeconds();
    for (auto _ : state) {
        clock.advance(1.0 / 12);
        driver.advanceAll();
        paintAsked(backdrop, target, asked);
        asked = QRegion();
    }
    state.counters["cpu_percent_of_core_at_12fps"] =
        (cpuSeconds() - before) / double(state.iterations()) * 12 * 100;
}
BENCHMARK(BM_RainFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return quillet::bench::runWithApplication(argc, argv);
}
