/*
 * Runs the city page in a real web engine against a local tiles server and follows the result up
 * to a painted window pane. The fixture copies the built page into a temporary folder, starts the
 * server, and then writes the config that joins the two, so each test gets its own page and port.
 * The first two tests call the renderer directly and look at a photograph or a failure. The other
 * two go through the store, which fetches the key from a provider, and the last one adds the pane,
 * whose animations run on a hand-driven clock while the store uses the system one.
 */
#include "../window/window_fixtures.h"
#include "core/support/manual_sleeper.h"
#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"
#include "widgets/city_view/city_page_files.h"
#include "widgets/city_view/city_page_renderer.h"
#include "widgets/city_view/city_photo_finishing.h"
#include "widgets/city_view/city_view_store.h"
#include "widgets/support/animation_driver.h"
#include "widgets/window/window_pane.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Before the application object: the page's scheme, and WebGL on Mesa's
// software renderer, which the engine would otherwise refuse.
const bool engineReady = [] {
    // The lambda runs while the program's globals are initialised, before main and so before an
    // application object made there. Qt WebEngine requires custom schemes to be registered by
    // then, and the browser flags are read when the engine starts.
    CityPageFiles::registerScheme();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-gpu-blocklist");
    return true;
}();

// Where make_fixture.py puts the ground, and a spot far from it.
constexpr double fixtureLat = 47.3769;
constexpr double fixtureLon = 8.5417;

// The built page in a folder of its own, with a config.js that points it at a
// loopback tiles server serving the committed fixture (403 for the key "bad").
class CityPageTest : public ::testing::Test {
protected:
    // The order matters: the page is copied first because config.js is written into the copy, not
    // the installed page, and the server must be listening before its address, port included, can
    // go into that config.
    void SetUp() override
    {
        ASSERT_TRUE(engineReady);
        const QString built = CityPageRenderer::installedPage();
        ASSERT_FALSE(built.isEmpty()) << "the city page was not built";
        for (const QString &name : QDir(built).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QDir(built).filePath(name), page.filePath(name)));

        ASSERT_TRUE(server.listen());
        const QString tiles = QStringLiteral(QUILLET_FIXTURES_DIR "/city-tiles");
        // The path to the tiles is captured by value, since the handler goes on answering requests
        // after SetUp has returned.
        server.setFallback([tiles](const LoopbackHttpServer::Request &request) {
            LoopbackHttpServer::Response response;
            // The page is loaded under its own scheme, so its requests to the server are
            // cross-origin and the browser hides answers without these headers. They are set
            // before any branch, so the page can also read the status of a 403 or 404.
            response.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
            response.headers.append(
                qMakePair(QByteArray("Access-Control-Allow-Private-Network"), QByteArray("true")));
            response.headers.append(qMakePair(QByteArray("Access-Control-Allow-Headers"), QByteArray("*")));
            if (request.queryValue("key") == QLatin1String("bad")) {
                response.status = 403;
                response.body = R"({"error":{"code":403,"status":"PERMISSION_DENIED"}})";
                return response;
            }
            QFile file(tiles + request.path);
            // A path with ".." gets a 404 before any file is opened; a file that does not exist
            // ends the same way.
            if (request.path.contains("..") || !file.open(QIODevice::ReadOnly)) {
                response.status = 404;
                return response;
            }
            response.body = file.readAll();
            response.contentType = request.path.endsWith(".json") ? QByteArray("application/json")
                                                                  : QByteArray("model/gltf-binary");
            return response;
        });
        // Opening for writing replaces any config.js that was copied along. The file is closed
        // when this local goes out of scope at the end of SetUp, before a test builds its
        // renderer, so the page reads it complete.
        QFile config(page.filePath("config.js"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("window.cityConfig = " +
                     QJsonDocument(QJsonObject{{"tilesRoot", server.url("/v1/3dtiles/root.json").toString()}})
                         .toJson(QJsonDocument::Compact) +
                     ";");
    }

    CityRenderer::Request request(double lat, double lon) const
    {
        // Small and without supersampling, because the software renderer is slow. The camera
        // stands 40 up and looks slightly down, which puts both ground and sky in the picture for
        // the depth checks.
        CityRenderer::Request r;
        r.lat = lat;
        r.lon = lon;
        r.heading = 0; // north, toward the boxes
        r.height = 40;
        r.pitch = -6;
        r.fov = 56;
        r.pixelWidth = 300;
        r.pixelHeight = 340;
        r.supersample = 1;
        r.screenSpaceError = 8;
        return r;
    }

    std::variant<CityRenderer::Photograph, CityRenderFailure>
    take(CityPageRenderer &renderer, const CityRenderer::Request &r, const QString &key)
    {
        // Runs the renderer's coroutine to its end and turns a thrown CityRenderFailure into an
        // ordinary value, so a test can inspect success and failure alike. Any other exception
        // passes through to the test.
        auto task = runTask(
            [&](CancellationToken) -> QCoro::Task<CityRenderer::Photograph> {
                co_return co_await renderer.photograph(r, key);
            },
            150'000);
        // Only an expectation, since the fatal form of the check cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(task.isFinished());
        try {
            return task.resultNow();
        } catch (const CityRenderFailure &failure) {
            return failure;
        }
    }

    // Renderers are local to the tests, so they are gone before the server stops and this folder
    // is deleted.
    QTemporaryDir page;
    LoopbackHttpServer server;
};

TEST_F(CityPageTest, PhotographsTheFixtureTownInColourAndDepth)
{
    // Turns on the debug lines of the window category, so the search for the key at the end covers
    // the most talkative log as well.
    QLoggingCategory::setFilterRules(QStringLiteral("com.hallowby.plimsy.window.debug=true"));
    LogCapture log;
    CityPageRenderer renderer(page.path());
    const auto outcome = take(renderer, request(fixtureLat, fixtureLon), QStringLiteral("g00d-k3y"));
    // Reset before the outcome is examined, because FAIL returns at once and would leave the rules
    // in force for later tests.
    QLoggingCategory::setFilterRules({});
    if (const auto *failure = std::get_if<CityRenderFailure>(&outcome))
        FAIL() << failure->what();
    const auto &photograph = std::get<CityRenderer::Photograph>(outcome);
    QDir().mkpath("city-renders");
    photograph.color.save("city-renders/fixture-color.png");
    photograph.depth.save("city-renders/fixture-depth.png");
    EXPECT_EQ(photograph.color.size(), QSize(300, 340));
    EXPECT_EQ(photograph.depth.size(), QSize(300, 340));
    EXPECT_TRUE(photograph.complete);
    EXPECT_GE(photograph.coverage, 0.6);
    EXPECT_EQ(photograph.credits, QStringList{"Fixture town"});
    // Depth grows with distance: the ground at the bottom edge is nearer than
    // the ground at the horizon, and the sky is clear in colour and far in depth.
    const auto depthAt = [&](int x, int y) { return qRed(photograph.depth.pixel(x, y)); };
    EXPECT_LT(depthAt(20, 335), depthAt(20, 185));
    EXPECT_EQ(depthAt(20, 5), 255);
    EXPECT_EQ(qAlpha(photograph.color.pixel(20, 5)), 0);
    EXPECT_EQ(qAlpha(photograph.color.pixel(20, 335)), 255);
    // The key travels in the request URL, so a log line that quoted a URL would give it away.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("g00d-k3y")) << line.toStdString();
}

TEST_F(CityPageTest, OffTheFixtureThereIsNoGround)
{
    CityPageRenderer renderer(page.path());
    // One degree of latitude is about 111 km, far from the town. The server and the key still
    // work, so the failure must name the missing ground and not the network or the key.
    const auto outcome = take(renderer, request(fixtureLat + 1, fixtureLon), QStringLiteral("g00d-k3y"));
    const auto *failure = std::get_if<CityRenderFailure>(&outcome);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->message().contains("no ground under this spot")) << failure->what();
}

TEST_F(CityPageTest, ARefusedKeyIsDroppedByTheStore)
{
    const Clock &clock = SystemClock::shared();
    auto renderer = std::make_shared<CityPageRenderer>(page.path());
    // The store gets a function that hands out the renderer; this one returns the same shared
    // instance on every call.
    CityViewStore store(
        clock, [renderer] { return renderer; }, nullptr);
    // Counts how often the provider is asked, the only sign here of whether the store still holds
    // a key.
    int asked = 0;
    store.setKeyProvider([&]() -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return QStringLiteral("bad");
    });
    LogCapture log;
    const CityViewKey key = CityViewKey::make(fixtureLat, fixtureLon, 0, false);
    auto task = runTask([&](CancellationToken) -> QCoro::Task<> { co_await store.loading(key); }, 150'000);
    ASSERT_TRUE(task.isFinished());
    // loading finishes normally even though the key was refused; the failure shows in the missing
    // photo and in the log, not as an exception to the caller.
    EXPECT_FALSE(store.photo(key, clock.now()));
    EXPECT_TRUE(log.contains("the tiles service refused the key (403)"))
        << log.lines().join('\n').toStdString();
    // The key was dropped: the next ask goes to the provider at once.
    auto again = runTask([&](CancellationToken) -> QCoro::Task<> { co_await store.prepare(); });
    // One ask came from loading and one from prepare. Had the store kept the refused key, prepare
    // would have had no reason to ask and the count would be 1.
    EXPECT_EQ(asked, 2);
}

// The whole road: a pane asks the store for its view, the store gets the key,
// the page photographs the fixture, the photo is fitted and painted, and the
// pane draws it under its sky.
TEST_F(CityPageTest, APaneShowsThePaintedPhotograph)
{
    const Clock &clock = SystemClock::shared();
    auto renderer = std::make_shared<CityPageRenderer>(page.path());
    CityViewStore store(
        clock, [renderer] { return renderer; }, nullptr);
    store.setKeyProvider(
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("g00d-k3y"); });
    // The pane's own size; finer pictures only cost time under the software renderer.
    const double supersample = std::exchange(CityPhotoFinishing::quality().supersample, 1);

    ManualSleeper paneTime{Date{1'782'043'200}}; // 2026-06-21 12:00 UTC, the sky in daylight
    AnimationDriver driver{paneTime};
    WindowPane pane(store, driver, clock);
    WindowPane::Inputs inputs;
    inputs.here = placeAt(fixtureLat, fixtureLon, QStringLiteral("Fixture town"));
    inputs.here.weather = weatherOf(1, 20);
    // The same key is used to query the store below, so the test waits for the very photo the pane
    // asks for.
    inputs.key = CityViewKey::make(fixtureLat, fixtureLon, 0, false);
    inputs.now = paneTime.now();
    inputs.caption = QStringLiteral("Fixture town");
    inputs.initial = QStringLiteral("A");
    const QSizeF size(500, 566);
    pane.setInputs(inputs);
    pane.setSize(size);

    const auto render = [&] {
        // The pane prepares its picture apart from paint, so the helper waits for that work and
        // lets the event loop deliver what is queued before painting. The black fill gives both
        // pictures the same background.
        pane.waitForRender();
        QCoreApplication::processEvents();
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        pane.paint(painter, QRectF(QPointF(), size));
        return image;
    };
    const QImage before = render();
    // An expectation and not an assertion, so that after a timeout the next line still restores
    // the shared quality setting.
    EXPECT_TRUE(runUntil([&] { return store.photo(inputs.key, clock.now()) != nullptr; }, 150'000));
    CityPhotoFinishing::quality().supersample = supersample;
    const CityPhotoRef photo = store.photo(inputs.key, clock.now());
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->color().size(), QSize(1500, 1700));
    EXPECT_EQ(photo->credits(), QStringList{"Fixture town"});
    // A photo in the store is not yet one in the pane: the pane must first build a composite that
    // includes it, and painting earlier would show the plain sky again.
    ASSERT_TRUE(runUntil([&] { return pane.composite() && pane.composite()->id.photo; }, 30'000));
    render(); // the photo starts to cross-fade in over the waiting sky
    // The hand-driven clock stands still until advanced. The draw before it starts the fade and
    // this step carries it past its end, so the next draw shows the photo in full.
    paneTime.advance(5);
    const QImage after = render();
    saveRender(photo->color(), QStringLiteral("fixture-photo-painted"));
    saveRender(after, QStringLiteral("fixture-pane"));

    // The lower part of the pane, empty sky before, now shows the town's ground.
    int changed = 0;
    int looked = 0;
    // A grid of 35 rows by 90 columns, 3,150 samples, of which more than 1,575 have to change.
    for (int y = 400; y < 540; y += 4)
        for (int x = 120; x < 480; x += 4) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            // The comparison adds 1 or 0. The three channel differences must sum to more than 30,
            // so 10 in each does not count and 11 in each does, which ignores slight shifts in the
            // sky's shade.
            changed += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                           std::abs(qBlue(a) - qBlue(b)) >
                       30;
            ++looked;
        }
    EXPECT_GT(changed, looked / 2);
}

} // namespace
