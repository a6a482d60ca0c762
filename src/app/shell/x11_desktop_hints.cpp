/*
 * Talks to the X server over Qt's own connection to set window properties that Qt is not asked to
 * set here. The other functions get the connection from `connection` and give up with 0 or false
 * when there is none. `markAsDesktop` writes three window manager properties, and `showUntilDrawn`
 * uploads a picture as the window's background. Both end with a flush, and their true means the
 * requests were sent, not that the server accepted them.
 */
#include "x11_desktop_hints.h"

#include <QGuiApplication>
#include <QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quillet::X11DesktopHints {

namespace {

// The 0 lets the server create a name it does not know yet. Each call waits for a reply and
// nothing is cached; the reply is the caller's to free.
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

// The connection belongs to Qt and must not be closed by a caller. It is null before the
// application object exists.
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

// The server itself paints a window's background when the window is mapped, so the picture shows
// without any drawing by the app. The checks come before anything is created, so a false return
// leaves the window as it was.
bool showUntilDrawn(WId window, const QImage &picture)
{
    xcb_connection_t *x = connection();
    if (!x || !window || picture.isNull())
        return false;
    const auto id = xcb_window_t(window);
    const xcb_setup_t *setup = xcb_get_setup(x);
    // The picture goes to the server as it lies in memory: 32 bits a pixel,
    // blue first, which is how a 24-bit window's pixels are laid out by a
    // server that keeps its least significant byte first.
    bool thirtyTwoBits = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
        if (format.data->depth == 24)
            thirtyTwoBits = format.data->bits_per_pixel == 32;
    // The reply is null when the window does not exist, which then counts as not 24 deep.
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr);
    const bool deep24 = geometry && geometry->depth == 24;
    std::free(geometry);
    if (!thirtyTwoBits || !deep24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;

    // This format takes four bytes a pixel, so rows follow each other without padding, as the
    // server expects them.
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const xcb_pixmap_t pixmap = xcb_generate_id(x);
    // The depth has to equal the window's, or the server refuses the pixmap as its background.
    xcb_create_pixmap(x, 24, pixmap, id, uint16_t(pixels.width()), uint16_t(pixels.height()));
    const xcb_gcontext_t gc = xcb_generate_id(x);
    xcb_create_gc(x, gc, pixmap, 0, nullptr);
    // In bands that each fit one request.
    const int rowBytes = int(pixels.bytesPerLine());
    // The limit is counted in units of four bytes, and 64 bytes are left for the request's header.
    // With a limit of 65535 units, 262076 bytes remain; rows of 1000 pixels take 4000 bytes, so 65
    // fit. At least one row is taken, as a step of 0 would never end the loop below.
    const int rowsPerRequest =
        std::max(1, int((xcb_get_maximum_request_length(x) * 4 - 64) / std::max(1, rowBytes)));
    for (int top = 0; top < pixels.height(); top += rowsPerRequest) {
        // The last band takes what is left: 100 rows at 65 a request go as 65 and 35.
        const int rows = std::min(rowsPerRequest, pixels.height() - top);
        xcb_put_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(pixels.width()), uint16_t(rows), 0,
                      int16_t(top), 0, 24, uint32_t(rows * rowBytes), pixels.constScanLine(top));
    }
    xcb_free_gc(x, gc);
    const quint32 background = pixmap;
    xcb_change_window_attributes(x, id, XCB_CW_BACK_PIXMAP, &background);
    xcb_free_pixmap(x, pixmap); // the window keeps it as long as it needs it
    xcb_flush(x);
    return true;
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
    // Replaces the whole list, so states set earlier are lost. The count is in 32-bit items, here
    // 4, not in bytes.
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.data());

    // On every workspace.
    const xcb_atom_t desktop = intern(x, "_NET_WM_DESKTOP");
    // The window manager convention reserves this value for all desktops.
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(x);
    return true;
}

} // namespace quillet::X11DesktopHints
