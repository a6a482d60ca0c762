/*
 * Works out whether a widget's window can be seen, from two streams of events. The Qt event filter
 * watches the widget and its current window, while the native filter, installed under X11 alone,
 * notes full obscuring in m_obscured. Both lead to check(), which combines the state and emits a
 * signal on a change. watchWindow() must settle m_window before selectVisibilityEvents() can ask
 * for X11 events on its native handle.
 */
#include "window_sight.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quillet {

namespace {

// Null on every other platform, which callers take as the sign to leave out the X11 work.
xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

WindowSight::WindowSight(QWidget *widget) : WindowSightSource(widget), m_widget(widget)
{
    widget->installEventFilter(this);
    if (x11Connection())
        QCoreApplication::instance()->installNativeEventFilter(this);
    watchWindow();
}

WindowSight::~WindowSight()
{
    // The application may be destroyed first, and instance() is null then.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void WindowSight::selectVisibilityEvents()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !m_window || !m_window->handle())
        return;
    const auto window = xcb_window_t(m_window->winId());
    // Show events repeat for the same window; a new id starts out unobscured and needs its own
    // selection.
    if (window == m_nativeWindow)
        return;
    m_nativeWindow = window;
    m_obscured = false;
    // Add visibility changes to the events this client already selects.
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes)
        return;
    // The X server replaces a client's mask rather than adding to it, so leaving out the current
    // bits would cut off Qt's own events.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

bool WindowSight::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_nativeWindow)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent through SendEvent and is not part of its type.
    if ((event->response_type & ~0x80) != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto *visibility = reinterpret_cast<const xcb_visibility_notify_event_t *>(event);
    if (visibility->window != m_nativeWindow)
        return false;
    m_obscured = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
    check();
    return false;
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
    selectVisibilityEvents();
    check();
}

bool WindowSight::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
        if (watched == m_widget) {
            watchWindow();
            // watchWindow() returns early for an unchanged window, whose native id may still be
            // new.
            selectVisibilityEvents();
        }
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
    const bool visible = m_window->isExposed() && !m_obscured &&
                         m_window->visibility() != QWindow::Minimized &&
                         m_window->visibility() != QWindow::Hidden;
    // m_last starts empty, so the first result is announced even when it is true.
    if (m_last == visible)
        return;
    m_last = visible;
    emit changed(visible);
}

} // namespace quillet
