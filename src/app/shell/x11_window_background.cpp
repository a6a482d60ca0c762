#include "x11_window_background.h"

#include "app/shell/x11_desktop_hints.h"

#include <QSysInfo>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace quillet::X11WindowBackground {

bool setPicture(WId window, const QImage &picture)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    if (!x || !window || picture.isNull())
        return false;
    const auto id = xcb_window_t(window);
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr);
    if (!geometry)
        return false;
    const uint8_t depth = geometry->depth;
    std::free(geometry);
    // Both the window's 24-bit and 32-bit (translucent) visuals take 32-bit
    // pixels in the server's byte order; an ARGB window gets opaque ones.
    if (depth != 24 && depth != 32)
        return false;
    // QImage's 32-bit pixels are in this machine's byte order.
    const auto serverOrder = xcb_get_setup(x)->image_byte_order;
    if ((serverOrder == XCB_IMAGE_ORDER_LSB_FIRST) != (QSysInfo::ByteOrder == QSysInfo::LittleEndian))
        return false;
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const int width = std::min(pixels.width(), 0x7fff), height = std::min(pixels.height(), 0x7fff);
    const xcb_pixmap_t pixmap = xcb_generate_id(x);
    const xcb_void_cookie_t made =
        xcb_create_pixmap_checked(x, depth, pixmap, id, uint16_t(width), uint16_t(height));
    if (xcb_generic_error_t *error = xcb_request_check(x, made)) {
        std::free(error);
        return false;
    }
    const xcb_gcontext_t gc = xcb_generate_id(x);
    xcb_create_gc(x, gc, pixmap, 0, nullptr);
    // In bands that each fit in one request.
    const uint32_t room = xcb_get_maximum_request_length(x) * 4 - 64;
    const int stride = width * 4;
    const int rows = std::max(1, int(room / uint32_t(stride)));
    for (int top = 0; top < height; top += rows) {
        const int band = std::min(rows, height - top);
        QByteArray data;
        data.reserve(band * stride);
        for (int row = top; row < top + band; ++row)
            data.append(reinterpret_cast<const char *>(pixels.constScanLine(row)), stride);
        xcb_put_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(width), uint16_t(band), 0,
                      int16_t(top), 0, depth, uint32_t(data.size()),
                      reinterpret_cast<const uint8_t *>(data.constData()));
    }
    xcb_free_gc(x, gc);
    const uint32_t background[] = {pixmap};
    const xcb_void_cookie_t set = xcb_change_window_attributes_checked(x, id, XCB_CW_BACK_PIXMAP, background);
    // The window holds the pixmap now.
    xcb_free_pixmap(x, pixmap);
    xcb_generic_error_t *error = xcb_request_check(x, set);
    std::free(error);
    return error == nullptr;
}

} // namespace quillet::X11WindowBackground
