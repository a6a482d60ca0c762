/*
 * Gives newly created windows the screen's default colour map. The event filter sees each window's
 * surface being created and passes its X id to `share`, which first asks the server what the
 * window has and changes it only where the visual allows.
 */
#include "x11_shared_colormap.h"

#include "app/shell/x11_desktop_hints.h"

#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quillet {

X11SharedColormap::X11SharedColormap(QObject *parent) : QObject(parent) {}

bool X11SharedColormap::share(quint32 window)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    if (!x || !window)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr);
    if (!attributes)
        return false;
    const bool screensVisual = attributes->visual == screen->root_visual;
    const bool shared = attributes->colormap == screen->default_colormap;
    std::free(attributes);
    // Tested before the visual, so a window that has the map already costs no further request.
    if (shared)
        return true;
    if (!screensVisual)
        return false;
    const uint32_t colormap[] = {screen->default_colormap};
    // The checked form waits for the server's verdict, so the result tells whether the change was
    // really made.
    xcb_generic_error_t *error = xcb_request_check(
        x, xcb_change_window_attributes_checked(x, window, XCB_CW_COLORMAP, colormap));
    std::free(error);
    return error == nullptr;
}

bool X11SharedColormap::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated) {
        // The X window exists by now, so `winId` only reads its id. The event itself is passed on.
        if (auto *window = qobject_cast<QWindow *>(watched))
            share(quint32(window->winId()));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillet
