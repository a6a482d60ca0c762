#pragma once

#include "core/model/board_item.h"
#include "core/model/ink_stroke.h"
#include "core/support/date.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>
#include <optional>
#include <vector>

namespace quillet {

// Pure geometry over drawn lines: thinning, smoothing, filling in, distances,
// extents, and the way between board coordinates and an item's own frame.
//
// An item's local frame is its unturned, unscaled rectangle with the origin at
// its top-left corner; its centre on the board is the local point (w/2, h/2).
// Scales below 0.01 count as 0.01 so the two conversions stay inverse. The
// conversions take a time because a carousel's size follows the photo of the
// hour.
namespace InkGeometry {

QPointF local(QPointF boardPoint, const BoardItem &item, Date at);
QPointF boardPoint(QPointF localPoint, const BoardItem &item, Date at);

// The two conversions for many points of one item, with its size, turn and
// scale worked out once. Gives exactly what local and boardPoint give.
class ItemFrame {
public:
    ItemFrame(const BoardItem &item, Date at);

    QSizeF size() const { return m_size; }
    QPointF toLocal(QPointF boardPoint) const;
    QPointF toBoard(QPointF localPoint) const
    {
        const double ex = (localPoint.x() - m_size.width() / 2) * m_scale;
        const double ey = (localPoint.y() - m_size.height() / 2) * m_scale;
        return QPointF(m_center.x() + m_cos * ex - m_sin * ey, m_center.y() + m_sin * ex + m_cos * ey);
    }

private:
    QPointF m_center;
    QSizeF m_size;
    double m_scale;
    double m_cos; // of the item's turn
    double m_sin;
    double m_backCos; // of the turn back
    double m_backSin;
};

// Douglas–Peucker without recursion; a point exactly at the tolerance from its
// chord is dropped. Lines of fewer than three points come back unchanged.
std::vector<QPointF> simplify(const std::vector<QPointF> &line, double tolerance);
// Each inner point pulled toward the running point by `amount`; the ends stay.
std::vector<QPointF> streamline(const std::vector<QPointF> &line, double amount);
// Points filled in so that no gap is longer than `step`.
std::vector<QPointF> densify(const std::vector<QPointF> &line, double step);

// sqrt(x² + y²), falling back to hypot only where the squares would leave the
// normal range; hypot itself is several times slower and this runs for every
// point of a stroke.
inline double length(double x, double y)
{
    const double squares = x * x + y * y;
    if (squares > 1e-290 && squares < 1e290)
        return std::sqrt(squares);
    return std::hypot(x, y);
}

// Point p to the segment a–b.
double distance(QPointF p, QPointF a, QPointF b);
// Segment p1–p2 to segment q1–q2: 0 when they cross.
double distance(QPointF p1, QPointF p2, QPointF q1, QPointF q2);
// Point to a polyline; +infinity for an empty line.
double distance(QPointF point, const std::vector<QPointF> &line);

// The rectangle covering every point's square of its stroke's width; nothing
// when no stroke has a point.
std::optional<QRectF> bounds(const std::vector<InkStroke> &strokes);
// The smallest rectangle holding the points; nothing for none.
std::optional<QRectF> boundingBox(const std::vector<QPointF> &points);

} // namespace InkGeometry
} // namespace quillet
