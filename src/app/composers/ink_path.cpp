/*
 * Builds one painter path that passes through every given point in order. With three or more
 * points, each neighbouring pair becomes one cubic whose control points also depend on the points
 * just outside the pair.
 */
#include "ink_path.h"

#include <algorithm>
#include <cmath>

namespace quillet::InkPath {

// The smooth path through a stroke's points: a dot for one point, a straight
// line for two, a centripetal Catmull-Rom curve as cubic Béziers for more.
QPainterPath path(const std::vector<QPointF> &points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    if (points.size() == 1) {
        path.lineTo(points.front());
        return path;
    }
    if (points.size() == 2) {
        path.lineTo(points.back());
        return path;
    }
    // The square root of the distance is the centripetal spacing: points 9 apart give 3. The floor
    // keeps the divisions below from hitting zero when two points coincide.
    const auto knot = [](QPointF a, QPointF b) {
        return std::max(std::sqrt(std::hypot(b.x() - a.x(), b.y() - a.y())), 1e-6);
    };
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const QPointF p0 = points[i == 0 ? 0 : i - 1];
        const QPointF p1 = points[i];
        const QPointF p2 = points[i + 1];
        const QPointF p3 = points[std::min(i + 2, points.size() - 1)];
        const double d1 = knot(p0, p1), d2 = knot(p1, p2), d3 = knot(p2, p3);
        // The first segment has no point before it, so its control point sits on its start, as the
        // last one's sits on its end. With even spacing the formula reduces to p1 + (p2 - p0) / 6:
        // for x at 0, 9, 18 and 27, the middle segment gets controls at 12 and 15.
        const QPointF c1 = (i == 0)
                               ? p1
                               : (p2 * d1 * d1 - p0 * d2 * d2 + p1 * (2 * d1 * d1 + 3 * d1 * d2 + d2 * d2)) /
                                     (3 * d1 * (d1 + d2));
        const QPointF c2 = (i + 2 >= points.size())
                               ? p2
                               : (p1 * d3 * d3 - p3 * d2 * d2 + p2 * (2 * d3 * d3 + 3 * d3 * d2 + d2 * d2)) /
                                     (3 * d3 * (d3 + d2));
        path.cubicTo(c1, c2, p2);
    }
    return path;
}

} // namespace quillet::InkPath
