/*
 * Takes city photographs by driving a page in Qt WebEngine. photograph queues the requests so that
 * one run goes at a time; run gets a ready page, starts the capture by script and polls until the
 * page files an outcome. The page stays warm between runs and is dropped by a delayed teardown, or
 * at once when a capture stalls. The renderer can be destroyed during a co_await, so the
 * coroutines that use its members hold a QPointer to it and check that after resuming.
 */
#include "city_page_renderer.h"

#include "city_page_files.h"
#include "city_photo_finishing.h"
#include "core/support/logging.h"
#include "core/support/wakeup.h"
#include "widgets/support/shared_gl_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#ifndef QUILLET_CITY_PAGE_BUILD_DIR
#define QUILLET_CITY_PAGE_BUILD_DIR ""
#endif

namespace quillet {

namespace {

// Console lines may quote the page's tile addresses, which carry the key.
class CityWebPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                  const QString &) override
    {
        qCDebug(lcWindow).noquote()
            << QStringLiteral("window: page says: %1").arg(CityPhotoFinishing::scrubbed(message, {}));
    }
};

// QJsonDocument needs an object or array at its top, so the value is wrapped and taken out again
// in script: 7 becomes {"v":7}.v. Use the result only inside an expression, as a leading brace
// would open a block at the start of a statement.
QString json(const QJsonValue &value)
{
    // One JSON document as script text: the key and the numbers reach the
    // page as data, never as code.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"v", value}}).toJson(QJsonDocument::Compact)) +
           QStringLiteral(".v");
}

} // namespace

CityPageRenderer::CityPageRenderer(QString root, Sleeping &sleeper, Timing timing, QObject *parent)
    : QObject(parent), m_root(std::move(root)), m_sleeper(sleeper), m_timing(timing)
{
    SharedGlContext::ensure();
    // No storage name: an off-the-record profile, caches in memory only.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_files = new CityPageFiles(m_root, this);
    m_profile->installUrlSchemeHandler(CityPageFiles::scheme, m_files);
}

CityPageRenderer::~CityPageRenderer()
{
    m_teardown.cancel();
    // The page must go before its profile; both are children, whose deletion would otherwise be
    // left to the QObject destructor.
    delete m_page;
}

QString CityPageRenderer::installedPage()
{
    const QString here = QCoreApplication::applicationDirPath();
    // Tried in order: beside the executable, then the shared folder of an installed tree, then the
    // build's own path.
    const QStringList places{here + QStringLiteral("/city-page"),
                             here + QStringLiteral("/../share/quillet/city-page"),
                             QStringLiteral(QUILLET_CITY_PAGE_BUILD_DIR)};
    for (const QString &place : places)
        if (!place.isEmpty() && QFileInfo::exists(place + QStringLiteral("/index.html")))
            return QDir::cleanPath(place);
    return {};
}

QCoro::Task<CityRenderer::Photograph> CityPageRenderer::photograph(Request request, QString key)
{
    QPointer<CityPageRenderer> self = this;
    // Copied before m_tail is replaced below, so this request waits for the one queued just before
    // it and no two runs share the page.
    const TaskHandle<> previous = m_tail;
    auto current = spawn([self, previous, request, key](CancellationToken) -> QCoro::Task<Photograph> {
        if (previous)
            co_await previous.finished();
        if (!self)
            throw CityRenderFailure::noPage();
        co_return co_await self->run(request, key);
    });
    // The queue's tail waits for this one however it ends.
    m_tail = spawn([current](CancellationToken) -> QCoro::Task<> { co_await current.finished(); });
    co_return co_await current.result();
}

QCoro::Task<CityRenderer::Photograph> CityPageRenderer::run(Request request, QString key)
{
    QPointer<CityPageRenderer> self = this;
    // A teardown still pending from the last run could otherwise drop the page in the middle of
    // this capture.
    m_teardown.cancel();
    m_teardown = {};
    struct AtEnd {
        QPointer<CityPageRenderer> renderer;
        // Runs on return and on a throw alike, so the keep-warm time starts anew however the run
        // ends.
        ~AtEnd()
        {
            if (renderer)
                renderer->scheduleTeardown();
        }
    } atEnd{self};

    QWebEnginePage *web = co_await page();
    if (!self)
        throw CityRenderFailure::noPage();

    // Start the capture with one script that files its outcome under a call
    // id, then poll for it: the engine's own calls cannot await a promise.
    const QString call = QString::number(++m_nextCall);
    // Calling capture inside a then turns an exception it throws directly into a rejection too, so
    // it is filed as failed. The two-argument arg fills both places in one pass, so a "%1" within
    // the key would not be replaced.
    const QString start =
        QStringLiteral(
            "(function(){const id=%1;const req=%2;const calls=window.__cityCalls||(window.__cityCalls={});"
            "calls[id]={state:'pending'};"
            "Promise.resolve().then(()=>city.capture(req)).then("
            "v=>{calls[id]={state:'done',value:v};},"
            "e=>{calls[id]={state:'failed',message:String(e&&e.message!==undefined?e.message:e)};});"
            "return true;})()")
            .arg(json(call), json(CityPage::captureArguments(request, key)));
    // Gives null while the capture is pending; a settled record is deleted as it is read, so the
    // page keeps no old results.
    const QString poll = QStringLiteral("(function(){const calls=window.__cityCalls||{};const c=calls[%1];"
                                        "if(!c||c.state==='pending')return null;delete calls[%1];"
                                        "return JSON.stringify(c);})()")
                             .arg(json(call));
    co_await evaluate(web, start);
    if (!self)
        throw CityRenderFailure::noPage();

    // A limit of 60 with a poll every 0.5 allows 120 rounds; the time the evaluations take comes
    // on top.
    const int polls = std::max(1, int(m_timing.captureLimit / m_timing.pollEvery));
    for (int i = 0; i < polls; ++i) {
        co_await m_sleeper.sleep(m_timing.pollEvery);
        if (!self || self->m_page != web)
            throw CityRenderFailure::noPage();
        const QVariant outcome = co_await evaluate(web, poll);
        if (!self)
            throw CityRenderFailure::noPage();
        // Null from a pending capture and an evaluation that got no answer both end up here and
        // lead to another round.
        if (outcome.typeId() != QMetaType::QString)
            continue;
        const QJsonObject answer = QJsonDocument::fromJson(outcome.toString().toUtf8()).object();
        if (answer.value(QLatin1String("state")).toString() == QLatin1String("failed"))
            throw CityRenderFailure::script(answer.value(QLatin1String("message")).toString());

        Photograph photograph = CityPage::readAnswer(answer.value(QLatin1String("value")));
        // For the log only: the photograph is already read and does not depend on this count.
        const QVariant sessions =
            co_await evaluate(web, QStringLiteral("performance.getEntriesByType('resource').filter(e => "
                                                  "e.name.indexOf('/3dtiles/root.json') >= 0).length"));
        if (sessions.canConvert<qlonglong>() && sessions.isValid())
            qCInfo(lcWindow).noquote()
                << QStringLiteral("window: this page has opened %1 session(s)").arg(sessions.toLongLong());
        co_return photograph;
    }
    // A page that never settles is dropped at once, so the next photograph
    // starts from a fresh load.
    if (self)
        tearDown();
    throw CityRenderFailure::stalled();
}

QCoro::Task<QWebEnginePage *> CityPageRenderer::page()
{
    QPointer<CityPageRenderer> self = this;
    if (m_page)
        co_return m_page.data();

    QPointer<QWebEnginePage> web = new CityWebPage(m_profile, this);
    web->settings()->setAttribute(QWebEngineSettings::WebGLEnabled, true);
    web->settings()->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, true);
    ++m_pagesLoaded;
    web->load(CityPageFiles::indexUrl());
    for (int i = 0; i < m_timing.readinessPolls; ++i) {
        co_await m_sleeper.sleep(m_timing.pollEvery);
        if (!self || !web)
            throw CityRenderFailure::noPage();
        const QVariant type = co_await evaluate(web, QStringLiteral("typeof city"));
        if (!self || !web)
            throw CityRenderFailure::noPage();
        // typeof does not throw for an undeclared name, so the poll simply gives "undefined" until
        // the page's script has set up city. Only then is the page kept in m_page, so one that
        // never got ready is not reused.
        if (type.toString() == QLatin1String("object")) {
            m_page = web;
            co_return web.data();
        }
    }
    // It never reached m_page, so tearDown would not find it.
    delete web.data();
    throw CityRenderFailure::noPage();
}

QCoro::Task<QVariant> CityPageRenderer::evaluate(QWebEnginePage *web, const QString &script)
{
    auto wakeup = detail::Wakeup::create();
    // Shared with the callback, which may still write after a timeout has ended the wait; without
    // an answer the caller gets an invalid QVariant.
    auto result = std::make_shared<QVariant>();
    // The engine drops the callback when the page goes; the page's destroyed
    // signal then ends the wait instead.
    QObject::connect(web, &QObject::destroyed, [wakeup] { wakeup->fire(); });
    // A hung page process never calls back: the answer then counts as none.
    QTimer::singleShot(std::chrono::seconds(10), web, [wakeup] { wakeup->fire(); });
    web->runJavaScript(script, QWebEngineScript::MainWorld, [wakeup, result](const QVariant &value) {
        *result = value;
        wakeup->fire();
    });
    co_await wakeup->wait();
    co_return *result;
}

void CityPageRenderer::scheduleTeardown()
{
    m_teardown.cancel();
    QPointer<CityPageRenderer> self = this;
    // Held apart from self, since the renderer may be gone while the task sleeps; the sleeper has
    // to outlive that sleep.
    Sleeping *sleeper = &m_sleeper;
    const double after = m_timing.keepWarmFor;
    m_teardown = spawn([self, sleeper, after](CancellationToken token) -> QCoro::Task<> {
        try {
            co_await sleeper->sleep(after, token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (self && !token.isCancelled())
            self->tearDown();
    });
}

void CityPageRenderer::tearDown()
{
    if (m_page) {
        m_page->triggerAction(QWebEnginePage::Stop);
        // Deletion is deferred to the event loop, so the pointer is cleared by hand: page then
        // loads a new one, and a run still polling notices the loss.
        m_page->deleteLater();
        m_page = nullptr;
    }
}

} // namespace quillet
