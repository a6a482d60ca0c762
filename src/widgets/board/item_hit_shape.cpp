/*
 * Turns a board item into the paths a pointer is tested against, and answers hits, bounds and one
 * merged path from that same list of parts.
 */
#include "item_hit_shape.h"

#include <QPainterPathStroker>

namespace quillet {

ItemHitShape ItemHitShape::of(const BoardItem &item, QSizeF size, double grow)
{
    ItemHitShape shape;
    const DoodlePayload *doodle = item.payload.doodle();
    QPainterPath corner;
    if (!doodle) {
        corner.addRect(QRectF(QPointF(0, 0), size).adjusted(-grow, -grow, grow, grow));
        shape.parts.push_back(corner);
        return shape;
    }
    constexpr double reach = 9;
    corner.addRect(QRectF(-grow, -grow, 2 * grow, 2 * grow));
    shape.parts.push_back(corner);
    QPainterPathStroker stroker;
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    for (const InkStroke &stroke : doodle->strokes) {
        if (stroke.points.empty())
            continue;
        QPainterPath line(stroke.points.front());
        for (std::size_t i = 1; i < stroke.points.size(); ++i)
            line.lineTo(stroke.points[i]);
        // A single point has no length to widen, so it gets a segment 0.01 long, which the round
        // caps turn into a dot.
        if (stroke.points.size() == 1)
            line.lineTo(stroke.points.front() + QPointF(0.01, 0));
        // The reach is added on both sides: a stroke 4 wide gets an outline 4 + 2 * 9 = 22 wide.
        stroker.setWidth(stroke.width + 2 * reach);
        QPainterPath outline = stroker.createStroke(line);
        // A stroke that crosses itself stays solid under this rule; the default odd-even rule
        // would leave a hole at the crossing.
        outline.setFillRule(Qt::WindingFill);
        shape.parts.push_back(std::move(outline));
    }
    return shape;
}

bool ItemHitShape::contains(QPointF point) const
{
    for (const QPainterPath &part : parts)
        if (part.contains(point))
            return true;
    return false;
}

QRectF ItemHitShape::bounds() const
{
    QRectF box;
    for (const QPainterPath &part : parts)
        box |= part.boundingRect();
    return box;
}

QPainterPath ItemHitShape::path() const
{
    QPainterPath all;
    all.setFillRule(Qt::WindingFill);
    for (const QPainterPath &part : parts)
        all.addPath(part);
    return all;
}

} // namespace quillet
