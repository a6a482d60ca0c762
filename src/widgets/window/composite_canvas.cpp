/*
 * Renders one picture per call, sized in device pixels. With shaders, the city, depth and moon
 * images are combined and then passed through the lens; without them the photo is scaled over a
 * flat colour, and uniforms and lens are ignored. The fixed images are function-local statics,
 * which C++ initialises once even when several threads call together.
 */
#include "composite_canvas.h"

#include "design/gui_color.h"
#include "design/tokens.h"
#include "widgets/city_view/city_view_store.h"
#include "window_resources.h"
#include "window_shaders.h"

#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace quillet {

namespace CompositeCanvas {

namespace {

QImage pixel(QRgb rgba)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    // setPixel stores the value as it is, so it must already be premultiplied for this format.
    image.setPixel(0, 0, qPremultiply(rgba));
    return image;
}

} // namespace

const QImage &moon()
{
    static const QImage image = [] {
        QImageReader reader(WindowResources::moonPath());
        QImage read = reader.read();
        if (read.isNull())
            return pixel(qRgba(200, 200, 200, 255));
        return read.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }();
    return image;
}

const QImage &emptyCity()
{
    static const QImage image = pixel(qRgba(0, 0, 0, 0));
    return image;
}

const QImage &emptyDepth()
{
    static const QImage image = pixel(qRgba(255, 255, 0, 255));
    return image;
}

QImage render(const WindowShaders *shaders, const CityPhoto *photo, const std::vector<float> &uniforms,
              const WindowLens &lens, QSizeF size, qreal scale)
{
    // Rounded up and never below one pixel: 100.5 points at scale 1.5 give 151.
    const QSize pixels(std::max(1, int(std::ceil(size.width() * scale))),
                       std::max(1, int(std::ceil(size.height() * scale))));
    QImage out;
    if (shaders) {
        out = shaders->cityWindow(pixels, photo ? photo->color() : emptyCity(),
                                  photo ? photo->depth() : emptyDepth(), moon(), uniforms,
                                  DS::Window::skyPalette);
        // The last argument follows the height in points, 0.5 at 450, but stays at 0.3 or more.
        if (!lens.isNeutral())
            out = shaders->lens(out, lens.focus, lens.warmth, lens.fade, lens.halation,
                                std::max(0.3, size.height() / 900));
    } else {
        out = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        out.fill(toQColor(DS::Window::waitingSkyTop));
        if (photo && !photo->color().isNull()) {
            // Fill the canvas, keeping the photo's aspect: the overflow is cut.
            const QSizeF source = photo->color().size();
            // The larger ratio covers both sides: a 100 × 100 photo on 200 × 100 pixels is drawn
            // 200 × 200, starting at y = -50.
            const double fill = std::max(pixels.width() / source.width(), pixels.height() / source.height());
            const QSizeF drawn = source * fill;
            QPainter p(&out);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(
                QRectF(QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2),
                       drawn),
                photo->color());
        }
    }
    // Set last, because a painter on an image with a ratio works in points, not pixels.
    out.setDevicePixelRatio(scale);
    return out;
}

} // namespace CompositeCanvas

} // namespace quillet
