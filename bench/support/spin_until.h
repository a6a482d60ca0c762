#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

// Runs the event loop until `condition` holds or `timeoutMs` passes; whether
// it held. Waits for events rather than sleeping between looks, so what a
// benchmark times around it is the app's own work, not the wait's.
template <class F> bool spinUntil(F &&condition, int timeoutMs = 10'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}
