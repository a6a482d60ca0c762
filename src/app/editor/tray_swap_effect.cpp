#include "tray_swap_effect.h"

#include "design/soft_shadow.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillet {

TraySwapEffect::TraySwapEffect(QObject *parent) : QGraphicsEffect(parent) {}

void TraySwapEffect::setLook(double gone, double opacity)
{
    gone = std::clamp(gone, 0.0, 1.0);
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (gone == m_gone && opacity == m_opacity)
        return;
    const bool reach = (gone > 0) != (m_gone > 0) || blurAt(gone) > blurAt(m_gone);
    m_gone = gone;
    m_opacity = opacity;
    if (reach)
        updateBoundingRect(); // the blur spreads past the piece's edges
    update();
}

QRectF TraySwapEffect::boundingRectFor(const QRectF &rect) const
{
    // Three deviations hold all of the blur that shows.
    const double spread = 3 * blurAt(m_gone);
    return rect.adjusted(-spread, -spread, spread, spread);
}

void TraySwapEffect::draw(QPainter *painter)
{
    const double fade = fadeAt(m_gone) * m_opacity;
    if (fade <= 0.001)
        return;
    if (m_gone <= 0.0005) {
        if (fade >= 0.999) {
            drawSource(painter);
            return;
        }
        // In place: only the piece's own opacity, over the piece drawn once.
        QPoint offset;
        const QPixmap pixmap =
            sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToTransparentBorder);
        if (pixmap.isNull())
            return;
        const double was = painter->opacity();
        painter->setOpacity(was * fade);
        painter->drawPixmap(offset, pixmap);
        painter->setOpacity(was);
        return;
    }
    QPoint offset;
    const QPixmap source =
        sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull())
        return;
    const QTransform device = painter->worldTransform();
    // The blur is in points: a deviation of so many pixels per point (the
    // picture holds the device's pixel ratio on top of the painter's scale).
    const double pixelsPerPoint =
        std::max(1e-3, std::sqrt(std::abs(device.determinant()))) * source.devicePixelRatio();
    const double sigma = blurAt(m_gone) * pixelsPerPoint;
    // A wide blur keeps no detail worth its pixels: it is done on a picture
    // shrunk so that the blur's deviation is about one of them, then drawn
    // back up smoothly, which keeps a frame of the swap cheap at any blur.
    const double shrink = std::max(1.0, sigma / 1.25);
    const QSize full = source.size();
    const QSizeF drawn = source.deviceIndependentSize();
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (shrink > 1)
        image = image.scaled(std::max(1, int(std::lround(full.width() / shrink))),
                             std::max(1, int(std::lround(full.height() / shrink))), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    SoftShadow::blur(image, sigma * image.width() / full.width());
    // Scaled about the piece's own centre, not about the padded picture's.
    const QPointF centre = device.map(sourceBoundingRect(Qt::LogicalCoordinates).center());
    const double scale = scaleAt(m_gone);
    const double was = painter->opacity();
    painter->setWorldTransform(QTransform());
    painter->setOpacity(was * fade);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
    image.setDevicePixelRatio(1);
    painter->drawImage(QRectF(offset, drawn), image);
    painter->setWorldTransform(device);
    painter->setOpacity(was);
}

} // namespace quillet
