/*
 * Runs CityPageRenderer against a web page written to a temporary folder, and checks the file
 * lookup that serves such a page. The fixture writes index.html and a stub script; the script
 * defines window.city.capture after 300 ms, and the key in the request chooses whether it answers,
 * throws or never settles. take() runs one photograph to its end and hands back the pictures or
 * the failure. What the stub saw returns through its credits, which is how the tests learn the
 * heading received and how many captures overlapped.
 */
#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "widgets/city_view/city_page_files.h"
#include "widgets/city_view/city_page_renderer.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// The engine takes custom schemes only before the application object exists.
const bool schemeRegistered = (CityPageFiles::registerScheme(), true);

// The folders are made first, since QFile creates a file but no folder. The file closes as it goes
// out of scope, so its contents are written when the call returns. A failed open ends this helper
// but not the test that called it.
void write(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

TEST(CityPageFiles, ServesOnlyTheFilesOfItsFolderWithTheirTypes)
{
    QTemporaryDir dir;
    // The root is a subfolder, so that files outside it can still live in the temporary folder and
    // vanish with it.
    const QString root = dir.filePath("page");
    write(root + "/index.html", "<html></html>");
    write(root + "/js/app.mjs", "export {}");
    write(root + "/IMG.PNG", "png?");
    write(root + "/tiles/root.json", "{}");
    write(dir.filePath("page-secret/key.txt"), "secret");
    write(dir.filePath("secret.txt"), "secret");
    const CityPageFiles files(root);

    struct Case {
        QString path;
        int status;
        QByteArray type;
        QByteArray body;
    };
    // Runs of slashes count as one. A folder is not answered with an index, so / and /js are 404,
    // with empty type and body. IMG.PNG gets the fallback type although png has its own below: the
    // suffix is matched with its case.
    const Case cases[] = {
        {"/index.html", 200, "text/html; charset=utf-8", "<html></html>"},
        {"//js///app.mjs", 200, "text/javascript; charset=utf-8", "export {}"},
        {"/IMG.PNG", 200, "application/octet-stream", "png?"},
        {"/tiles/root.json", 200, "application/json", "{}"},
        {"/../secret.txt", 404, {}, {}},
        {"/js/../../secret.txt", 404, {}, {}},
        {"/../page-secret/key.txt", 404, {}, {}}, // a sibling whose name starts like the root
        {"/missing.js", 404, {}, {}},
        {"/", 404, {}, {}},
        {"/js", 404, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const CityPageFiles::Answer answer = files.answer(c.path);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.contentType, c.type);
        EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_EQ(CityPageFiles::contentType("js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(CityPageFiles::contentType("wasm"), "application/wasm");
    EXPECT_EQ(CityPageFiles::contentType("png"), "image/png");
    EXPECT_EQ(CityPageFiles::contentType("txt"), "application/octet-stream");
}

// A stand-in for the city page: the same contract, a flat picture, and a few
// behaviours chosen by the key.
const QByteArray stubScript = R"JS(
let active = 0, maxActive = 0;
const ready = () => {
  window.city = { capture: async (req) => {
    console.log('fetching https://tiles.example/v1/3dtiles/root.json?key=' + req.key);
    if (req.key === 'never') return new Promise(() => {});
    active++; maxActive = Math.max(maxActive, active);
    try {
      await new Promise(r => setTimeout(r, 150));
      if (req.key === 'refused') throw new Error('tiles answered 403');
      const c = document.createElement('canvas');
      c.width = req.width; c.height = req.heightPx;
      const g = c.getContext('2d');
      g.fillStyle = '#336699'; g.fillRect(0, 0, c.width, c.height);
      return { color: c.toDataURL('image/png'), depth: c.toDataURL('image/png'),
               credits: ['Map data', 'Google', 'most at once: ' + maxActive, 'heading ' + req.heading],
               complete: true, coverage: 0.9 };
    } finally { active--; }
  } };
};
setTimeout(ready, 300); // not ready at once: the renderer must poll
)JS";

class CityPageRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(schemeRegistered);
        write(dir.filePath("index.html"),
              "<!doctype html><html><body><script src=\"stub.js\"></script></body></html>");
        write(dir.filePath("stub.js"), stubScript);
    }

    CityRenderer::Request request(int w = 64, int h = 48)
    {
        CityRenderer::Request r;
        r.lat = 1;
        r.lon = 2;
        r.heading = 90;
        r.pixelWidth = w;
        r.pixelHeight = h;
        return r;
    }

    // Runs one photograph to its end; the failure, if any, is left in `failure`.
    std::optional<CityRenderer::Photograph> take(CityPageRenderer &renderer, const QString &key,
                                                 std::optional<CityRenderFailure> *failure = nullptr)
    {
        auto task = runTask(
            [&](CancellationToken) -> QCoro::Task<CityRenderer::Photograph> {
                co_return co_await renderer.photograph(request(), key);
            },
            30'000);
        EXPECT_TRUE(task.isFinished());
        // resultNow() throws whatever ended the task. A caller that passes `failure` gets the
        // CityRenderFailure to inspect; for the others it fails the test.
        try {
            return task.resultNow();
        } catch (const CityRenderFailure &error) {
            if (failure)
                failure->emplace(error);
            else
                ADD_FAILURE() << error.what();
        }
        return std::nullopt;
    }

    QTemporaryDir dir;
    CityPageTiming timing{150, 0.05, 0.6, 120};
};

TEST_F(CityPageRendererTest, WaitsForThePageThenReadsItsAnswerAndKeepsThePageWarm)
{
    CityPageRenderer renderer(dir.path(), SystemSleeper::shared(), timing);
    const auto photograph = take(renderer, "k3y");
    ASSERT_TRUE(photograph);
    EXPECT_EQ(photograph->color.size(), QSize(64, 48));
    EXPECT_EQ(photograph->depth.size(), QSize(64, 48));
    EXPECT_EQ(photograph->color.pixelColor(10, 10), QColor("#336699"));
    // The stub sends four credits; the entry that is just Google is left out on reading, which
    // moves the overlap count to index 1.
    EXPECT_EQ(photograph->credits, QStringList({"Map data", "most at once: 1", "heading 90"}));
    EXPECT_TRUE(photograph->complete);
    EXPECT_EQ(photograph->coverage, 0.9);

    // Within the warm time the same page serves; after it, a new page loads.
    ASSERT_TRUE(take(renderer, "k3y"));
    EXPECT_EQ(renderer.pagesLoaded(), 1);
    EXPECT_TRUE(renderer.hasPage());
    runUntil([&] { return !renderer.hasPage(); }, 5000);
    EXPECT_FALSE(renderer.hasPage());
    ASSERT_TRUE(take(renderer, "k3y"));
    EXPECT_EQ(renderer.pagesLoaded(), 2);
}

// A capture lasts 150 ms, so two that overlapped would raise maxActive to 2 in the stub. The first
// one throws, and its finally block lowers the count again; a turn not given back after that
// failure would keep the second from ever finishing.
TEST_F(CityPageRendererTest, PhotographsRunOneAtATimeAlsoAfterAFailure)
{
    CityPageRenderer renderer(dir.path(), SystemSleeper::shared(), timing);
    std::vector<QString> outcomes;
    auto first = spawn([&](CancellationToken) -> QCoro::Task<> {
        try {
            co_await renderer.photograph(request(), "refused");
        } catch (const CityRenderFailure &failure) {
            outcomes.push_back(failure.message());
        }
    });
    auto second = spawn([&](CancellationToken) -> QCoro::Task<> {
        const auto photograph = co_await renderer.photograph(request(), "k3y");
        outcomes.push_back(photograph.credits.value(1));
    });
    runUntil([&] { return first.isFinished() && second.isFinished(); }, 30'000);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].contains("tiles answered 403")) << outcomes[0].toStdString();
    EXPECT_EQ(outcomes[1], QStringLiteral("most at once: 1"));
    EXPECT_EQ(renderer.pagesLoaded(), 1); // a failure leaves a ready page ready
}

TEST_F(CityPageRendererTest, APageThatNeverGetsReadyIsNoPage)
{
    // Replaces the script written by SetUp, which must happen before the renderer loads the page.
    write(dir.filePath("stub.js"), "// never defines city");
    CityPageTiming quick = timing;
    quick.readinessPolls = 10;
    CityPageRenderer renderer(dir.path(), SystemSleeper::shared(), quick);
    std::optional<CityRenderFailure> failure;
    EXPECT_FALSE(take(renderer, "k3y", &failure));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), CityRenderFailure::Kind::NoPage);
    EXPECT_FALSE(renderer.hasPage());

    CityPageRenderer missing(dir.filePath("nowhere"), SystemSleeper::shared(), quick);
    // Cleared so that the check below cannot pass on the failure of the first renderer.
    failure.reset();
    EXPECT_FALSE(take(missing, "k3y", &failure));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), CityRenderFailure::Kind::NoPage);
}

// For the key `never` the stub returns a promise that nothing settles, so captureLimit is what
// ends the wait. The page is dropped with the stalled capture, and the next photograph loads a
// second one.
TEST_F(CityPageRendererTest, ACaptureThatNeverSettlesIsBoundedAndThePageStartsAfresh)
{
    CityPageTiming bounded = timing;
    bounded.captureLimit = 1;
    CityPageRenderer renderer(dir.path(), SystemSleeper::shared(), bounded);
    std::optional<CityRenderFailure> failure;
    EXPECT_FALSE(take(renderer, "never", &failure));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), CityRenderFailure::Kind::Stalled);
    // The store tests show that a failure text with 400 or 403 costs the store its key. A stall
    // says nothing about the key, so its text must hold neither number.
    const QString words = QString::fromUtf8(failure->what());
    EXPECT_FALSE(words.contains("400") || words.contains("403")) << words.toStdString();
    EXPECT_FALSE(renderer.hasPage());
    ASSERT_TRUE(take(renderer, "k3y"));
    EXPECT_EQ(renderer.pagesLoaded(), 2);
}

TEST_F(CityPageRendererTest, TheKeyNeverReachesTheLog)
{
    // The stub prints the request address with its key to the console, and this rule lets such
    // debug lines through. Filter rules hold for the whole process, so they are set back once the
    // photograph is taken.
    QLoggingCategory::setFilterRules(QStringLiteral("com.hallowby.plimsy.window.debug=true"));
    LogCapture log;
    CityPageRenderer renderer(dir.path(), SystemSleeper::shared(), timing);
    ASSERT_TRUE(take(renderer, "s3cret-k3y"));
    QLoggingCategory::setFilterRules({});
    // Checked first because the loop below would also pass on an empty log: this shows that the
    // line arrived, with the key value masked.
    EXPECT_TRUE(log.contains(QStringLiteral("root.json?key=\u2026"))) << log.lines().join('\n').toStdString();
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
}

} // namespace
