#include "x11_window_background.h"

#include "app/shell/x11_desktop_hints.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace quillet::X11WindowBackground {

bool setColour(WId window, const QColor &colour)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    if (!x || !window || !colour.isValid())
        return false;
    const auto id = xcb_window_t(window);
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr);
    if (!geometry)
        return false;
    const uint8_t depth = geometry->depth;
    std::free(geometry);
    // The window's 24-bit and 32-bit (translucent) true-colour visuals take
    // the pixel as 0xRRGGBB; an ARGB window gets an opaque one.
    if (depth != 24 && depth != 32)
        return false;
    const uint32_t pixel = (depth == 32 ? 0xff000000u : 0u) | (uint32_t(colour.rgb()) & 0xffffffu);
    const uint32_t background[] = {pixel};
    const xcb_void_cookie_t set = xcb_change_window_attributes_checked(x, id, XCB_CW_BACK_PIXEL, background);
    xcb_generic_error_t *error = xcb_request_check(x, set);
    std::free(error);
    return error == nullptr;
}

} // namespace quillet::X11WindowBackground
