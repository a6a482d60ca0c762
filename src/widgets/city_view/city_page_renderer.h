#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QObject>

#include "city_renderer.h"
#include "core/support/sleeping.h"
#include "core/support/task_handle.h"

#include <QPointer>
#include <QWebEnginePage>

class QWebEngineProfile;

namespace quillet {

class CityPageFiles;

struct CityPageTiming {
    int readinessPolls = 150;  // "typeof city" asked at most this often
    double pollEvery = 0.1;    // seconds between polls, for readiness and for the answer
    double keepWarmFor = 15;   // the page stays loaded this long after a photograph
    double captureLimit = 120; // seconds one capture may take before it is given up
};

// Takes photographs out of the city page, one at a time in call order. The
// page runs in an off-the-record web engine profile (nothing it stores
// outlives it), is loaded on first use and kept warm for a while after each
// photograph. Every photograph is bounded, so a page that never settles can
// never stall the queue: it ends with a failure and the page is torn down.
class CityPageRenderer final : public QObject, public CityRenderer {
    Q_OBJECT
public:
    using Timing = CityPageTiming;

    // `root`: the folder of the page's files. The "plimsycity" scheme must
    // have been registered before the application object was made.
    explicit CityPageRenderer(QString root, Sleeping &sleeper = SystemSleeper::shared(), Timing timing = {},
                              QObject *parent = nullptr);
    ~CityPageRenderer() override;

    // The folder of the built city page installed with the app, or empty.
    static QString installedPage();

    QCoro::Task<Photograph> photograph(Request request, QString key) override;

    // For tests: whether a ready page is held, and how many pages were loaded.
    bool hasPage() const { return m_page != nullptr; }
    int pagesLoaded() const { return m_pagesLoaded; }

private:
    QCoro::Task<Photograph> run(Request request, QString key);
    QCoro::Task<QWebEnginePage *> page();
    QCoro::Task<QVariant> evaluate(QWebEnginePage *page, const QString &script);
    void scheduleTeardown();
    void tearDown();

    QString m_root;
    Sleeping &m_sleeper;
    Timing m_timing;
    QWebEngineProfile *m_profile = nullptr;
    CityPageFiles *m_files = nullptr;
    QPointer<QWebEnginePage> m_page;
    TaskHandle<> m_teardown;
    TaskHandle<> m_tail;
    int m_pagesLoaded = 0;
    quint64 m_nextCall = 0;
};

} // namespace quillet
