#include "ink_geometry.h"

#include "farthest_point.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

namespace quillet::InkGeometry {

namespace {

double effectiveScale(const BoardItem &item)
{
    return std::max(item.scale, 0.01);
}

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

double cross(QPointF u, QPointF v)
{
    return u.x() * v.y() - u.y() * v.x();
}

bool strictlyOpposite(double a, double b)
{
    return (a > 0 && b < 0) || (a < 0 && b > 0);
}

// Thinning's working memory, kept on each thread from one stroke to the
// next: thinning runs whenever the pen lifts, and fresh memory each time
// would be mapped and faulted in anew (or handed back and forth with the
// system) for every long stroke. Memory grown past keptBytes by a very long
// line is let go after it.
struct Workspace {
    static constexpr size_t keptBytes = 256 * 1024;
    std::vector<double> coordinates;
    std::vector<FarthestPoint::Range> current;
    std::vector<FarthestPoint::Range> next;
    std::vector<FarthestPoint::Farthest> found;

    size_t bytes() const
    {
        return coordinates.size() * sizeof(double) +
               (current.size() + next.size()) * sizeof(FarthestPoint::Range) +
               found.size() * sizeof(FarthestPoint::Farthest);
    }
};
thread_local Workspace workspace;

// Grows (at least twofold, so seldom), never shrinks.
template <class T> void atLeast(std::vector<T> &list, size_t size)
{
    if (list.size() < size)
        list.resize(std::max(size, 2 * list.size()));
}

} // namespace

ItemFrame::ItemFrame(const BoardItem &item, Date at)
    : m_center(item.center), m_size(item.size(at)), m_scale(effectiveScale(item)),
      m_cos(std::cos(radians(item.rotationDegrees))), m_sin(std::sin(radians(item.rotationDegrees))),
      m_backCos(std::cos(-radians(item.rotationDegrees))), m_backSin(std::sin(-radians(item.rotationDegrees)))
{
}

QPointF ItemFrame::toLocal(QPointF boardPoint) const
{
    const QPointF d = boardPoint - m_center;
    const QPointF turned(m_backCos * d.x() - m_backSin * d.y(), m_backSin * d.x() + m_backCos * d.y());
    return QPointF(m_size.width() / 2 + turned.x() / m_scale, m_size.height() / 2 + turned.y() / m_scale);
}

QPointF local(QPointF boardPoint, const BoardItem &item, Date at)
{
    return ItemFrame(item, at).toLocal(boardPoint);
}

QPointF boardPoint(QPointF localPoint, const BoardItem &item, Date at)
{
    return ItemFrame(item, at).toBoard(localPoint);
}

std::vector<QPointF> simplify(const std::vector<QPointF> &line, double tolerance)
{
    using FarthestPoint::Farthest;
    using FarthestPoint::Range;
    const size_t n = line.size();
    if (n < 3)
        return line;
    Workspace &work = workspace;
    // One buffer for the two coordinate arrays and the scratch, each padded
    // (the padding read, so set; the rest written before it is read).
    const size_t stride = n + FarthestPoint::padding;
    atLeast(work.coordinates, 3 * stride);
    double *xs = work.coordinates.data();
    double *ys = xs + stride;
    double *scratch = ys + stride;
    for (size_t i = 0; i < n; ++i) {
        xs[i] = line[i].x();
        ys[i] = line[i].y();
    }
    std::fill(xs + n, xs + stride, 0.0);
    std::fill(ys + n, ys + stride, 0.0);
    std::fill(scratch + n, scratch + stride, 0.0);
    const double scale = FarthestPoint::largestSize(xs, ys, n);
    const bool tame = scale <= FarthestPoint::tameLimit; // false for a not-a-number too
    const FarthestPoint::Kernel farthestFrom = tame ? FarthestPoint::best() : FarthestPoint::plain();
    const FarthestPoint::Tolerance limit(tolerance, scale);
    const FarthestPoint::Line points{xs, ys, scratch};

    // The ranges go in rounds, each round the halves of the ranges the one
    // before split: the points kept do not depend on the order, and the
    // ranges of one round do not wait for each other's answers, so the
    // processor works on several at once. Most are a handful of points long,
    // where that waiting, not the points, is the cost; so nothing branches on
    // an answer, as irregular as which points stay. (Sorting the ranges by
    // length, so that the kernel's branches on it go one way in turn, cost
    // more than those branches.)
    constexpr size_t word = 64;
    std::vector<std::uint64_t> keep((n + word - 1) / word, 0);
    keep.front() |= 1;
    keep[(n - 1) / word] |= std::uint64_t{1} << ((n - 1) % word);
    size_t kept = 2;
    // A range leaves at most two, and one more is written and not counted.
    std::vector<Range> &current = work.current;
    std::vector<Range> &next = work.next;
    std::vector<Farthest> &found = work.found;
    atLeast(next, 1);
    size_t nextCount = 0;
    const auto add = [&](size_t start, size_t end, bool split) {
        next[nextCount] = {start, end};
        nextCount += static_cast<size_t>(split & (end - start > 1));
    };
    add(0, n - 1, true);
    while (nextCount > 0) {
        std::swap(current, next);
        const size_t count = nextCount;
        nextCount = 0;
        atLeast(next, 2 * count + 1);
        atLeast(found, count);
        farthestFrom(points, limit, current.data(), count, found.data());
        for (size_t r = 0; r < count; ++r) {
            const bool beyond = found[r].beyond;
            // Not beyond, the index is the range's start or within it.
            const size_t split = found[r].index;
            keep[split / word] |= std::uint64_t{beyond} << (split % word);
            kept += static_cast<size_t>(beyond);
            add(current[r].start, split, beyond);
            add(split, current[r].end, beyond);
        }
    }
    std::vector<QPointF> thinned(kept);
    size_t written = 0;
    for (size_t w = 0; w < keep.size(); ++w) {
        for (std::uint64_t bits = keep[w]; bits != 0; bits &= bits - 1)
            thinned[written++] = line[w * word + static_cast<size_t>(std::countr_zero(bits))];
    }
    if (work.bytes() > Workspace::keptBytes)
        work = {};
    return thinned;
}

std::vector<QPointF> streamline(const std::vector<QPointF> &line, double amount)
{
    if (line.size() < 3 || !(amount > 0))
        return line;
    std::vector<QPointF> smoothed;
    smoothed.reserve(line.size());
    smoothed.push_back(line.front());
    QPointF running = line.front();
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        running = running + (line[i] - running) * (1 - amount);
        smoothed.push_back(running);
    }
    smoothed.push_back(line.back());
    return smoothed;
}

std::vector<QPointF> densify(const std::vector<QPointF> &line, double step)
{
    if (line.size() < 2 || !(step > 0))
        return line;
    std::vector<QPointF> filled;
    filled.reserve(line.size());
    filled.push_back(line.front());
    for (size_t i = 1; i < line.size(); ++i) {
        const QPointF a = line[i - 1];
        const QPointF b = line[i];
        const QPointF v = b - a;
        const double gaps = std::ceil(length(v.x(), v.y()) / step);
        // A gap too wide to count (or not a number) is left as one step
        // rather than filling memory.
        const double count = gaps >= 1 && gaps <= 1e7 ? gaps : 1;
        const auto e = static_cast<qint64>(count);
        for (qint64 k = 1; k <= e; ++k) {
            if (k == e)
                filled.push_back(b);
            else
                filled.push_back(a + v * (static_cast<double>(k) / count));
        }
    }
    return filled;
}

double distance(QPointF p, QPointF a, QPointF b)
{
    const QPointF v = b - a;
    const double g = v.x() * v.x() + v.y() * v.y();
    QPointF closest = a;
    if (g > 0) {
        double t = QPointF::dotProduct(p - a, v) / g;
        if (t <= 0)
            t = 0;
        else if (t > 1)
            t = 1;
        closest = a + v * t;
    }
    return length(p.x() - closest.x(), p.y() - closest.y());
}

double distance(QPointF p1, QPointF p2, QPointF q1, QPointF q2)
{
    const double d1 = cross(q2 - q1, p1 - q1);
    const double d2 = cross(q2 - q1, p2 - q1);
    if (strictlyOpposite(d1, d2)) {
        const double d3 = cross(p2 - p1, q1 - p1);
        const double d4 = cross(p2 - p1, q2 - p1);
        if (strictlyOpposite(d3, d4))
            return 0;
    }
    return std::min({distance(p1, q1, q2), distance(p2, q1, q2), distance(q1, p1, p2), distance(q2, p1, p2)});
}

double distance(QPointF point, const std::vector<QPointF> &line)
{
    if (line.empty())
        return std::numeric_limits<double>::infinity();
    if (line.size() == 1)
        return length(point.x() - line.front().x(), point.y() - line.front().y());
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t i = 1; i < line.size(); ++i)
        nearest = std::min(nearest, distance(point, line[i - 1], line[i]));
    return nearest;
}

std::optional<QRectF> bounds(const std::vector<InkStroke> &strokes)
{
    bool any = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const InkStroke &stroke : strokes) {
        const double half = stroke.width / 2;
        for (const QPointF &p : stroke.points) {
            const double l = p.x() - half;
            const double t = p.y() - half;
            const double r = l + stroke.width;
            const double b = t + stroke.width;
            if (!any) {
                left = l, top = t, right = r, bottom = b;
                any = true;
            } else {
                left = std::min(left, l), top = std::min(top, t);
                right = std::max(right, r), bottom = std::max(bottom, b);
            }
        }
    }
    if (!any)
        return std::nullopt;
    return QRectF(left, top, right - left, bottom - top);
}

std::optional<QRectF> boundingBox(const std::vector<QPointF> &points)
{
    if (points.empty())
        return std::nullopt;
    double left = points.front().x(), right = left;
    double top = points.front().y(), bottom = top;
    for (const QPointF &p : points) {
        left = std::min(left, p.x()), right = std::max(right, p.x());
        top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
    }
    return QRectF(left, top, right - left, bottom - top);
}

} // namespace quillet::InkGeometry
