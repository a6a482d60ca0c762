#include "event_loop.h"

#include "core/support/wakeup.h"

#include <QEventLoop>
#include <QThread>
#include <QVariant>

#include <memory>

namespace quillet::test {

bool runUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!condition())
            QThread::msleep(1);
    }
    return true;
}

bool runPostedWork(int timeoutMs)
{
    // Shared: a marker that runs after a timeout must not write to a dead frame.
    const auto reached = std::make_shared<bool>(false);
    postToEventLoop([reached] { *reached = true; });
    return runUntil([&] { return *reached; }, timeoutMs);
}

namespace {

// Runs the event loop for `ms` milliseconds of real time: what the two
// names below do, each for its own reason.
void runFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

} // namespace

void runToSeeNothingMoreComes(int ms)
{
    runFor(ms);
}

void keepPace(int ms)
{
    runFor(ms);
}

QString platformName()
{
    auto *app = QCoreApplication::instance();
    if (!app || !app->inherits("QGuiApplication"))
        return {};
    return app->property("platformName").toString();
}

} // namespace quillet::test
