#pragma once

#include "event_loop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quillet::test {

// Waits a widget test needs: for a paint, for the layouts to settle.

// Counts the paint events a widget receives, so a test can wait until it has
// drawn (rather than guess how long drawing takes). The widget may go while
// it is watched (a tray icon's window made again): it then paints no more.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget &widget) : m_widget(&widget) { widget.installEventFilter(this); }
    ~PaintWatch() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    int paints() const { return m_paints; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    int m_paints = 0;
};

// Runs the event loop until no layout is left to do: the layout requests
// posted so far, and those that handling them posts in turn, are handled.
// Returns whether that happened within `timeoutMs`.
inline bool runUntilLaidOut(int timeoutMs = failureBoundMs)
{
    class Counter final : public QObject {
    public:
        int seen = 0;

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            seen += event->type() == QEvent::LayoutRequest;
            return false;
        }
    } counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    const QDeadlineTimer deadline(timeoutMs);
    bool quiet = false;
    while (!quiet && !deadline.hasExpired()) {
        const int before = counter.seen;
        if (!runPostedWork(int(deadline.remainingTime())))
            break;
        quiet = counter.seen == before;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    return quiet;
}

// Asks `widget` to paint again and runs the event loop until it has: what it
// shows is then in the window system's hands. Returns whether it painted
// within `timeoutMs`.
inline bool runUntilRepainted(QWidget &widget, int timeoutMs = failureBoundMs)
{
    const PaintWatch painted(widget);
    widget.update();
    return runUntil([&] { return painted.paints() > 0; }, timeoutMs);
}

} // namespace quillet::test
