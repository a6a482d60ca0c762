/*
 * Asks for a window to be given the keyboard focus. `requestActivation` records the time of the
 * person's action on the window, then sends the window manager a request if it lists support for
 * one, and otherwise sets the focus directly. Its true means the request was sent, not that the
 * window became active.
 */
#include "x11_window_activation.h"

#include "app/shell/x11_desktop_hints.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace quillet::X11WindowActivation {

namespace {

// The window that carries `window`'s _NET_WM_USER_TIME: Qt keeps it on a
// small window of its own named by _NET_WM_USER_TIME_WINDOW where the
// manager supports that.
xcb_window_t userTimeWindow(xcb_connection_t *x, xcb_window_t window)
{
    // Asks for one 32-bit item. Without the property the reply has length 0, and the window itself
    // is used.
    const auto cookie = xcb_get_property(x, 0, window, X11DesktopHints::atom("_NET_WM_USER_TIME_WINDOW"),
                                         XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(x, cookie, nullptr);
    xcb_window_t found = window;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        found = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    // A stored id of 0 names no window, so it falls back too.
    return found ? found : window;
}

} // namespace

// Asks the server at every call, so a window manager started or replaced meanwhile is noticed.
bool isSupportedByWindowManager()
{
    xcb_connection_t *x = X11DesktopHints::connection();
    if (!x)
        return false;
    const xcb_atom_t wanted = X11DesktopHints::atom("_NET_ACTIVE_WINDOW");
    // The length is in 32-bit units, so up to 1024 atoms are read.
    const auto cookie = xcb_get_property(x, 0, X11DesktopHints::rootWindow(),
                                         X11DesktopHints::atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(x, cookie, nullptr);
    bool supported = false;
    if (reply) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The reply gives its length in bytes: 240 bytes make 60 atoms.
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count && !supported; ++i)
            supported = atoms[i] == wanted;
    }
    std::free(reply);
    return supported;
}

bool requestActivation(WId window, quint32 userTime)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    if (!x || !window)
        return false;
    const auto id = xcb_window_t(window);
    // A time of 0 would tell the manager not to give the window the focus.
    if (userTime != XCB_CURRENT_TIME)
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, userTimeWindow(x, id),
                            X11DesktopHints::atom("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &userTime);
    if (!isSupportedByWindowManager()) {
        // Should the window stop being viewable, the focus goes to its parent.
        xcb_set_input_focus(x, XCB_INPUT_FOCUS_PARENT, id, userTime);
        xcb_flush(x);
        return true;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 makes the data five 32-bit items; those not set below stay 0.
    message.format = 32;
    message.window = id;
    message.type = X11DesktopHints::atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // source indication: on the person's behalf
    message.data.data32[1] = userTime;
    message.data.data32[2] = XCB_NONE; // no window of ours is active now
    // Sent to the root window with these two masks because that is where a window manager listens
    // for such requests.
    xcb_send_event(x, 0, X11DesktopHints::rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    // xcb buffers requests, so without the flush this one could wait there.
    xcb_flush(x);
    return true;
}

} // namespace quillet::X11WindowActivation
