#include "x11_desktop_hints.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace quillet::X11DesktopHints {

namespace {

xcb_atom_t intern(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

quint32 atom(const char *name)
{
    xcb_connection_t *x = connection();
    return x ? intern(x, name) : 0;
}

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

quint32 rootWindow()
{
    xcb_connection_t *x = connection();
    if (!x)
        return 0;
    const xcb_setup_t *setup = xcb_get_setup(x);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem > 0 ? it.data->root : 0;
}

bool markAsDesktop(WId window)
{
    xcb_connection_t *x = connection();
    if (!x || !window)
        return false;
    const auto id = xcb_window_t(window);
    const xcb_atom_t type = intern(x, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktopType = intern(x, "_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 1, &desktopType);

    const xcb_atom_t state = intern(x, "_NET_WM_STATE");
    const std::vector<xcb_atom_t> states = {
        intern(x, "_NET_WM_STATE_BELOW"), intern(x, "_NET_WM_STATE_STICKY"),
        intern(x, "_NET_WM_STATE_SKIP_TASKBAR"), intern(x, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.data());

    // On every workspace.
    const xcb_atom_t desktop = intern(x, "_NET_WM_DESKTOP");
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(x);
    return true;
}

} // namespace quillet::X11DesktopHints
