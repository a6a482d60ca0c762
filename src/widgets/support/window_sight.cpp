#include "window_sight.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace quillet {

WindowSight::WindowSight(QWidget *widget) : WindowSightSource(widget), m_widget(widget)
{
    widget->installEventFilter(this);
    watchWindow();
}

void WindowSight::watchWindow()
{
    QWindow *window = m_widget ? m_widget->window()->windowHandle() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    check();
}

bool WindowSight::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
        if (watched == m_widget)
            watchWindow();
        check();
        break;
    case QEvent::Expose:
    case QEvent::WindowStateChange:
        if (watched == m_window) {
            // Qt updates the exposed state after its filters have run.
            QMetaObject::invokeMethod(this, &WindowSight::check, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return false;
}

void WindowSight::check()
{
    if (!m_window)
        return; // no window: nothing to report
    const bool visible = m_window->isExposed() && m_window->visibility() != QWindow::Minimized &&
                         m_window->visibility() != QWindow::Hidden;
    if (m_last == visible)
        return;
    m_last = visible;
    emit changed(visible);
}

} // namespace quillet
