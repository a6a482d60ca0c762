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
    // The blur is in points: a deviation of so many device pixels per point.
    const double pixelsPerPoint = std::max(1e-3, std::sqrt(std::abs(device.determinant())));
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    SoftShadow::blur(image, blurAt(m_gone) * pixelsPerPoint);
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
    painter->drawImage(offset, image);
    painter->setWorldTransform(device);
    painter->setOpacity(was);
}

} // namespace quillet
