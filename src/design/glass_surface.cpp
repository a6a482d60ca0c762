/*
 * Paints glass by stacking backdrop blur, fill and rim in one drawing callback, which the
 * soft-shadow code renders into an offscreen layer and shadows as a whole. With a usable backdrop
 * that layer is rendered on each call; otherwise it goes through one shared cache, keyed by
 * surfaceKey(). Anything new that changes the picture without a backdrop must enter that key, or
 * an outdated layer is drawn.
 */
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
    // Half the shorter side rounds the short ends fully: a 100 by 30 rect gets radius 15.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    return roundedRect(rect, radius);
}

QPainterPath GlassSurface::roundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

namespace {

// Rendered surfaces without a backdrop: a few buttons and panels, each at
// rest, hovered and pressed.
LayerCache &surfaceCache()
{
    static LayerCache cache(48);
    return cache;
}

// What the picture of a surface depends on: its fill and its shape, taken
// relative to where the shape starts.
std::uint64_t surfaceKey(const QPainterPath &shape, const QRectF &bounds, const GlassRole &role)
{
    // The resolved fill is mixed in rather than the role, so roles that give the same colour share
    // a layer.
    const Rgba fill = role.frostedFill();
    std::uint64_t key = 0xcbf29ce484222325ULL;
    for (double channel : {fill.r, fill.g, fill.b, fill.a})
        key = mixKey(key, channel);
    key = mixKey(key, double(shape.fillRule()));
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element element = shape.elementAt(i);
        key = mixKey(key, double(element.type));
        // Offsets from the bounds make the key independent of position: x 130 in bounds starting
        // at 120 mixes in 10.
        key = mixKey(key, element.x - bounds.left());
        key = mixKey(key, element.y - bounds.top());
    }
    return key;
}

} // namespace

void GlassSurface::paint(QPainter &painter, const QPainterPath &shape, const GlassRole &role,
                         const GlassBackdrop *behind)
{
    const QRectF bounds = shape.boundingRect();
    if (bounds.isEmpty())
        return;
    // The pen is centred on the outline, so half the rim falls outside the shape and needs this
    // extra room.
    const QRectF layerBounds =
        bounds.adjusted(-DS::Glass::rimWidth, -DS::Glass::rimWidth, DS::Glass::rimWidth, DS::Glass::rimWidth);

    const auto draw = [&](QPainter &p) {
        // 1. The thin material: what lies behind, blurred.
        if (behind && !behind->image.isNull() && behind->rect.isValid()) {
            QImage blurred = behind->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // The blur counts image pixels, not points: a picture 200 pixels wide over a 100-point
            // rect gives 2, so the deviation becomes 20.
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
    };
    const bool overBackdrop = behind && !behind->image.isNull() && behind->rect.isValid();
    // The key knows nothing of the backdrop's pixels, so caching here would keep showing an old
    // blur.
    if (overBackdrop)
        SoftShadow::paintLayerUncached(painter, layerBounds, {DS::Glass::frostedShadow}, draw);
    else
        surfaceCache().paint(painter, surfaceKey(shape, bounds, role), layerBounds,
                             {DS::Glass::frostedShadow}, draw);
}

} // namespace quillet
