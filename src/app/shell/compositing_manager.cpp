/*
 * Keeps a cached answer to whether the compositing selection has an owner, and signals when it
 * changes. The constructor subscribes to XFixes owner events and takes the first reading; from
 * then on nativeEventFilter() picks the matching events out of the X stream and has refresh() ask
 * the server again. The events only prompt the question, and the answer comes from ownerExists().
 */
#include "compositing_manager.h"

#include "app/shell/x11_desktop_hints.h"
#include "core/support/logging.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace quillet {

namespace {

// The screen number of the display name ("host:display.screen"), 0 when it has none.
int screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    // The dot is looked for from the last colon on, so dots in a host name do not count: "a.b:0.2"
    // gives 2 and "a.b:0" gives 0.
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

} // namespace

CompositingManager &CompositingManager::shared()
{
    // Allocated and never deleted, so it stays valid as an event filter until the process ends.
    // With XFixes present, the first call needs a QCoreApplication to install the filter on.
    static CompositingManager *manager = new CompositingManager;
    return *manager;
}

CompositingManager::CompositingManager()
{
    xcb_connection_t *x = X11DesktopHints::connection();
    if (!x)
        return;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber());
    m_selection = X11DesktopHints::atom(name.constData());
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(x, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // A client must say which version it speaks before its first XFixes request.
        std::free(xcb_xfixes_query_version_reply(x, xcb_xfixes_query_version(x, 5, 0), nullptr));
        xcb_xfixes_select_selection_input(x, X11DesktopHints::rootWindow(), m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(x);
        m_selectionNotify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // Read after the events are selected, so an owner change in between still arrives as an event.
    m_running = ownerExists();
    qCInfo(lcApp).noquote() << (m_running
                                    ? QStringLiteral("a compositing manager runs: glass draws translucent")
                                    : QStringLiteral("no compositing manager: glass draws opaque"));
}

bool CompositingManager::ownerExists() const
{
    xcb_connection_t *x = X11DesktopHints::connection();
    // With no X connection or no atom there is nothing to ask, and true keeps translucent drawing
    // on.
    if (!x || !m_selection)
        return true;
    auto *reply = xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, m_selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

void CompositingManager::refresh()
{
    const bool running = ownerExists();
    // An event may leave the answer as it was, as when one owner replaces another, and then
    // nothing is signalled.
    if (running == m_running)
        return;
    m_running = running;
    qCInfo(lcApp).noquote() << (running
                                    ? QStringLiteral("a compositing manager started: glass draws translucent")
                                    : QStringLiteral(
                                          "the compositing manager went away: glass draws opaque"));
    emit runningChanged(running);
}

bool CompositingManager::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_selectionNotify < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by a client with SendEvent; it is masked off so that the event
    // code still compares equal.
    if ((event->response_type & 0x7f) != m_selectionNotify)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    // Qt's clipboard sees these too: never swallow them.
    if (notify->selection == m_selection)
        refresh();
    return false;
}

} // namespace quillet
