#include "glass_surface.h"

#include "gui_color.h"
#include "soft_shadow.h"
#include "tokens.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace quillet {

QPainterPath GlassSurface::capsule(const QRectF &rect)
{
    const double radius = std::min(rect.width(), rect.height()) / 2;
    return roundedRect(rect, radius);
}

QPainterPath GlassSurface::roundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void GlassSurface::paint(QPainter &painter, const QPainterPath &shape, const GlassRole &role,
                         const GlassBackdrop *behind)
{
    const QRectF bounds = shape.boundingRect();
    if (bounds.isEmpty())
        return;
    const QRectF layerBounds =
        bounds.adjusted(-DS::Glass::rimWidth, -DS::Glass::rimWidth, DS::Glass::rimWidth, DS::Glass::rimWidth);

    SoftShadow::paintLayer(painter, layerBounds, {DS::Glass::frostedShadow}, [&](QPainter &p) {
        // 1. The thin material: what lies behind, blurred.
        if (behind && !behind->image.isNull() && behind->rect.isValid()) {
            QImage blurred = behind->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const double pixelsPerPoint = blurred.width() / behind->rect.width();
            SoftShadow::blur(blurred, materialBlur * pixelsPerPoint);
            p.save();
            p.setClipPath(shape, Qt::IntersectClip);
            p.drawImage(behind->rect, blurred);
            p.restore();
        }
        // 2. The role's fill.
        p.fillPath(shape, toQColor(role.frostedFill()));
        // 3. The rim, light at the top fading toward the bottom.
        QLinearGradient rim(QPointF(bounds.center().x(), bounds.top()),
                            QPointF(bounds.center().x(), bounds.bottom()));
        rim.setColorAt(0, toQColor(DS::Glass::rimTop));
        rim.setColorAt(1, toQColor(DS::Glass::rimBottom));
        QPen pen(QBrush(rim), DS::Glass::rimWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        p.strokePath(shape, pen);
    });
}

} // namespace quillet
