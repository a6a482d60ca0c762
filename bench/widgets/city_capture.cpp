// What one photograph of the city costs: the committed fixture town captured
// by the real city page at a pane's size (1500 × 1700) under the session's
// WebGL (Mesa's llvmpipe under Xvfb), from a loopback tiles server. Reported:
// the wall time of one capture with the page loaded first ("cold") and with
// the page kept warm, and the page's peak memory: the largest peak resident
// size among the engine's helper processes (its renderer among them), and
// this process's own, where the engine's GPU thread draws.
// Needs a display with WebGL; without one the benchmarks say so and skip.

#include "support/loopback_http_server.h"
#include "support/task_runner.h"
#include "widgets/city_view/city_page_files.h"
#include "widgets/city_view/city_page_renderer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace quillet;
using namespace quillet::test;

namespace {

constexpr double fixtureLat = 47.3769;
constexpr double fixtureLon = 8.5417;

// The fixture served as the tiles service would serve it.
struct TilesService {
    LoopbackHttpServer server;
    QTemporaryDir page;
    bool ready = false;

    TilesService()
    {
        const QString built = CityPageRenderer::installedPage();
        if (built.isEmpty() || !server.listen())
            return;
        for (const QString &name : QDir(built).entryList(QDir::Files))
            QFile::copy(QDir(built).filePath(name), page.filePath(name));
        const QString tiles = QStringLiteral(QUILLET_FIXTURES_DIR "/city-tiles");
        server.setFallback([tiles](const LoopbackHttpServer::Request &request) {
            LoopbackHttpServer::Response response;
            response.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
            QFile file(tiles + request.path);
            if (request.path.contains("..") || !file.open(QIODevice::ReadOnly))
                return LoopbackHttpServer::Response::withStatus(404);
            response.body = file.readAll();
            response.contentType = request.path.endsWith(".json") ? QByteArray("application/json")
                                                                  : QByteArray("model/gltf-binary");
            return response;
        });
        QFile config(page.filePath("config.js"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write("window.cityConfig = " +
                     QJsonDocument(QJsonObject{{"tilesRoot", server.url("/v1/3dtiles/root.json").toString()}})
                         .toJson(QJsonDocument::Compact) +
                     ";");
        ready = true;
    }
};

CityRenderer::Request paneRequest(double supersample)
{
    CityRenderer::Request r;
    r.lat = fixtureLat;
    r.lon = fixtureLon;
    r.heading = 0;
    r.height = 40;
    r.pitch = -6;
    r.fov = 56;
    r.pixelWidth = 1500;
    r.pixelHeight = 1700;
    r.supersample = supersample;
    r.screenSpaceError = 8;
    return r;
}

// The largest peak resident size (kB) among this process's descendants.
qint64 helperPeakKb()
{
    qint64 peak = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    QList<QString> parents{self};
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        pid.toLongLong(&number);
        if (!number || pid == self)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        qint64 hwm = 0;
        QString ppid;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                ppid = QString::fromLatin1(line.mid(5).trimmed());
            else if (line.startsWith("VmHWM:"))
                hwm = line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        // The engine's helpers are children of this process or of its zygote.
        QFile parentStatus(QStringLiteral("/proc/%1/status").arg(ppid));
        QString grandparent;
        if (ppid != self && parentStatus.open(QIODevice::ReadOnly))
            for (const QByteArray &line : parentStatus.readAll().split('\n'))
                if (line.startsWith("PPid:"))
                    grandparent = QString::fromLatin1(line.mid(5).trimmed());
        if (ppid == self || grandparent == self)
            peak = std::max(peak, hwm);
    }
    return peak;
}

// Takes one photograph; afterwards, with the clock stopped, notes the helper
// processes' peak while the page still stands.
// This process's own peak resident size (kB): the engine draws WebGL on its
// GPU thread, which runs in here.
qint64 selfPeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

bool capture(benchmark::State &state, CityPageRenderer &renderer, double supersample, qint64 &peakKb,
             bool timed = true)
{
    auto task = runTask(
        [&](CancellationToken) -> QCoro::Task<CityRenderer::Photograph> {
            co_return co_await renderer.photograph(paneRequest(supersample), QStringLiteral("bench-key"));
        },
        150'000);
    try {
        const CityRenderer::Photograph photograph = task.resultNow();
        if (photograph.coverage < 0.6) {
            state.SkipWithError("the fixture came out without its town");
            return false;
        }
        if (timed)
            state.PauseTiming();
        peakKb = std::max(peakKb, helperPeakKb());
        if (timed)
            state.ResumeTiming();
    } catch (const std::exception &failure) {
        state.SkipWithError(failure.what());
        return false;
    }
    return true;
}

// Page load and one capture, as the first photograph after a while.
void BM_CityCaptureCold(benchmark::State &state)
{
    TilesService service;
    if (!service.ready) {
        state.SkipWithError("the city page was not built");
        return;
    }
    const double supersample = double(state.range(0));
    qint64 peakKb = 0;
    for (auto _ : state) {
        CityPageRenderer renderer(service.page.path());
        if (!capture(state, renderer, supersample, peakKb))
            return;
    }
    state.counters["helper_peak_MB"] = double(peakKb) / 1024;
    state.counters["self_peak_MB"] = double(selfPeakKb()) / 1024;
}
BENCHMARK(BM_CityCaptureCold)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One capture on a page kept warm, as the later photographs of a batch.
void BM_CityCaptureWarm(benchmark::State &state)
{
    TilesService service;
    if (!service.ready) {
        state.SkipWithError("the city page was not built");
        return;
    }
    const double supersample = double(state.range(0));
    qint64 peakKb = 0;
    CityPageRenderer renderer(service.page.path());
    if (!capture(state, renderer, supersample, peakKb, false))
        return;
    for (auto _ : state)
        if (!capture(state, renderer, supersample, peakKb))
            return;
    state.counters["helper_peak_MB"] = double(peakKb) / 1024;
    state.counters["self_peak_MB"] = double(selfPeakKb()) / 1024;
}
BENCHMARK(BM_CityCaptureWarm)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Before the application object: the page's scheme, and WebGL on Mesa's
    // software renderer, which the engine would otherwise refuse.
    CityPageFiles::registerScheme();
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-gpu-blocklist");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
