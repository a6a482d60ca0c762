#include "event_loop.h"

#include <QEventLoop>
#include <QThread>
#include <QVariant>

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

void runFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString platformName()
{
    auto *app = QCoreApplication::instance();
    if (!app || !app->inherits("QGuiApplication"))
        return {};
    return app->property("platformName").toString();
}

} // namespace quillet::test
