/*
 * Paints a sticker's picture with a band of light across it, or a plain rounded card when there is
 * no picture. paint looks the picture up by its media id on each call, so a picture that arrives
 * later shows at the next paint. sheened then builds the finished image at device resolution,
 * through PicturePainting's cache. The MediaImages pointer may be null; it is not owned and must
 * stay valid as long as the view paints.
 */
#include "sticker_view.h"

#include "media_images.h"
#include "picture_painting.h"

#include "core/model/board_constants.h"
#include "design/gui_color.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

constexpr Rgba placeholderFill = Rgba::white(0.62);
constexpr double placeholderCorner = 0.22;

} // namespace

StickerView::StickerView(StickerPayload sticker, const MediaImages *images)
    : m_sticker(std::move(sticker)), m_images(images)
{
}

QSizeF StickerView::stickerSize(double aspect)
{
    return BoardSpec::stickerSize(aspect);
}

double StickerView::placeholderRadius(QSizeF size)
{
    // Follows the shorter side: a 100 × 50 card gets a radius of 11.
    return placeholderCorner * std::min(size.width(), size.height());
}

QImage StickerView::sheened(const QImage &picture, QSizeF size, double scale)
{
    // The key names what the result is built from: picture, size and scale. A new input to the
    // drawing below must be added here too, or stale images could be returned.
    const QString key = QStringLiteral("sticker/%1/%2x%3/%4")
                            .arg(picture.cacheKey())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(scale, 0, 'g', 6);
    return PicturePainting::cached(key, [&] {
        // Rounding up keeps a partly covered last pixel, and the minimum of 1 avoids a null image:
        // 50.5 points at scale 1.5 make 76 pixels.
        const QSize pixels(std::max(1, int(std::ceil(size.width() * scale))),
                           std::max(1, int(std::ceil(size.height() * scale))));
        const QRectF fitted = PicturePainting::aspectFit(picture.size(), QRectF(QPointF(), size));
        QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        p.drawImage(fitted, picture);

        // The sheen, cut to the picture's opaque pixels, then screened over it.
        QImage sheen(pixels, QImage::Format_ARGB32_Premultiplied);
        sheen.fill(Qt::transparent);
        {
            QPainter s(&sheen);
            s.scale(scale, scale);
            s.fillRect(fitted, PicturePainting::diagonal({{0, QColor(255, 255, 255, 0)},
                                                          {0.3, QColor(255, 255, 255, 0)},
                                                          {0.42, toQColor(Rgba::white(0.22))},
                                                          {0.5, toQColor(Rgba::white(0.06))},
                                                          {0.6, QColor(255, 255, 255, 0)},
                                                          {1, QColor(255, 255, 255, 0)}}));
            // Keeps the sheen in proportion to the picture's alpha: where the picture is half
            // transparent, a sheen of 0.22 drops to 0.11.
            s.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            s.setRenderHint(QPainter::SmoothPixmapTransform);
            s.drawImage(fitted, picture);
        }
        // The sheen is already in device pixels, so drawing it with the scale still set would
        // enlarge it twice.
        p.resetTransform();
        p.setCompositionMode(QPainter::CompositionMode_Screen);
        p.drawImage(0, 0, sheen);
        p.end();
        // Set only after painting, since a painter on an image with a pixel ratio would apply that
        // ratio on top of the explicit scale.
        layer.setDevicePixelRatio(scale);
        return layer;
    });
}

void StickerView::paint(QPainter &painter, QSizeF size, const PaintContext &context) const
{
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QImage picture = m_images ? m_images->media(m_sticker.mediaId) : QImage();
    if (picture.isNull()) {
        const double r = placeholderRadius(size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(placeholderFill));
        painter.drawRoundedRect(QRectF(QPointF(), size), r, r);
    } else {
        // Bounds the size of the cached image: at a device scale of 10, a side of 100 points is
        // built with 800 pixels.
        const double scale = std::clamp(context.deviceScale, 0.25, 8.0);
        painter.drawImage(QRectF(QPointF(), size), sheened(picture, size, scale));
    }
    painter.restore();
}

} // namespace quillet
