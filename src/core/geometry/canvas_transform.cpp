/*
 * Converts points, rectangles and lengths between canvas and view with one uniform scale and an
 * offset. Lengths and sizes take only the scale, while positions take both. The way back divides
 * by the scale, so each such method checks it first.
 */
#include "canvas_transform.h"

#include "core/model/board_constants.h"
#include "core/model/value_hash.h"

#include <cmath>

namespace quillet {

QPointF CanvasTransform::viewPoint(QPointF p) const
{
    return QPointF(p.x() * m_scale + m_offset.x(), p.y() * m_scale + m_offset.y());
}

QPointF CanvasTransform::virtualPoint(QPointF p) const
{
    // Written as a negation so that a scale that is not a number is caught as well.
    if (!(m_scale > 0))
        return QPointF(0, 0);
    // Undoes viewPoint() in reverse order: with scale 0.5 and offset (100, 50), (300, 150) goes
    // back to (400, 200).
    return QPointF((p.x() - m_offset.x()) / m_scale, (p.y() - m_offset.y()) / m_scale);
}

QRectF CanvasTransform::viewRect(const QRectF &r) const
{
    return QRectF(viewPoint(r.topLeft()),
                  QSizeF(std::abs(r.width()) * m_scale, std::abs(r.height()) * m_scale));
}

QRectF CanvasTransform::virtualRect(const QRectF &r) const
{
    if (!(m_scale > 0))
        return QRectF(0, 0, 0, 0);
    return QRectF(virtualPoint(r.topLeft()),
                  QSizeF(std::abs(r.width()) / m_scale, std::abs(r.height()) / m_scale));
}

double CanvasTransform::viewLength(double length) const
{
    return length * m_scale;
}

double CanvasTransform::virtualLength(double length) const
{
    return m_scale > 0 ? length / m_scale : 0;
}

AffineMatrix CanvasTransform::affine() const
{
    return AffineMatrix{m_scale, 0, 0, m_scale, m_offset.x(), m_offset.y()};
}

QRectF CanvasTransform::canvasRectInView() const
{
    return QRectF(m_offset,
                  QSizeF(BoardSpec::canvasSize.width() * m_scale, BoardSpec::canvasSize.height() * m_scale));
}

size_t qHash(const CanvasTransform &transform, size_t seed)
{
    return ValueHash::ofPoint(transform.offset(), ValueHash::ofDouble(transform.scale(), seed));
}

} // namespace quillet
