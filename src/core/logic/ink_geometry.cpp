#include "ink_geometry.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// sqrt(x² + y²), falling back to hypot only where the squares would leave the
// normal range; hypot itself is several times slower and this runs for every
// point of a stroke.
double length(double x, double y)
{
    const double squares = x * x + y * y;
    if (squares > 1e-290 && squares < 1e290)
        return std::sqrt(squares);
    return std::hypot(x, y);
}

bool strictlyOpposite(double a, double b)
{
    return (a > 0 && b < 0) || (a < 0 && b > 0);
}

// ---- the farthest point from a chord, for simplify() -----------------------
//
// The distance of each point is what distance(p, a, b) gives, found with the
// same arithmetic in the same order (no fused multiply-add), so the kept
// points never change: the chord is worked out once per range, the points
// are read from two coordinate arrays, and squares are compared instead of
// distances. In the range where the distance is the square's root, a square
// no larger than the largest so far cannot win, and only the winner pays for
// the root. Outside that range the exact distance decides, as before. The
// four-wide kernel runs where the processor has AVX2, the plain loop elsewhere.

struct Farthest {
    double distance = 0;
    double square = 0; // largest in-range square met; its root is <= distance
    size_t index = 0;
};

inline bool isOrdinarySquare(double square)
{
    return square > 1e-290 && square < 1e290;
}

inline void consider(size_t i, double dx, double dy, Farthest &farthest)
{
    const double square = dx * dx + dy * dy;
    double d = 0;
    if (isOrdinarySquare(square)) {
        if (square <= farthest.square)
            return;
        farthest.square = square;
        d = std::sqrt(square);
    } else {
        d = length(dx, dy);
    }
    if (d > farthest.distance) {
        farthest.distance = d;
        farthest.index = i;
    }
}

// The chord from point `start` to point `end` and the step from `a` to the
// closest point of the chord, as distance(p, a, b) works them out.
struct Chord {
    double ax, ay, vx, vy, g;

    Chord(const double *xs, const double *ys, size_t start, size_t end)
        : ax(xs[start]), ay(ys[start]), vx(xs[end] - xs[start]), vy(ys[end] - ys[start]), g(vx * vx + vy * vy)
    {
    }

    void offset(double px, double py, double &dx, double &dy) const
    {
        double cx = ax;
        double cy = ay;
        if (g > 0) {
            double t = ((px - ax) * vx + (py - ay) * vy) / g;
            if (t <= 0)
                t = 0;
            else if (t > 1)
                t = 1;
            cx = ax + vx * t;
            cy = ay + vy * t;
        }
        dx = px - cx;
        dy = py - cy;
    }
};

Farthest farthestPlain(const double *xs, const double *ys, double * /*squares*/, size_t start, size_t end)
{
    const Chord chord(xs, ys, start, end);
    Farthest farthest;
    farthest.index = start;
    for (size_t i = start + 1; i < end; ++i) {
        double dx = 0;
        double dy = 0;
        chord.offset(xs[i], ys[i], dx, dy);
        consider(i, dx, dy, farthest);
    }
    return farthest;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLET_FARTHEST_AVX2 1

// The exact distance of the farthest point given only the largest square:
// the first point whose square is at least the smallest square with the same
// root is the one the plain loop keeps.
double smallestSquareWithRoot(double root)
{
    // Squares here are positive and finite, so the neighbouring doubles are
    // one step of the bit pattern away.
    const auto step = [](double value, std::int64_t by) {
        return std::bit_cast<double>(std::bit_cast<std::int64_t>(value) + by);
    };
    double square = root * root;
    while (std::sqrt(square) > root)
        square = step(square, -1);
    while (std::sqrt(square) < root)
        square = step(square, 1);
    for (double below = step(square, -1); std::sqrt(below) == root; below = step(below, -1))
        square = below;
    return square;
}

// Four points at a time, in two passes: the squares of all points and their
// largest, then the first point that reaches it. A range with any square
// outside the ordinary range is left to the plain loop. Compiled for AVX2
// only (no FMA), so every lane rounds as the plain loop does.
__attribute__((target("avx2"))) Farthest farthestAvx2(const double *xs, const double *ys, double *squares,
                                                      size_t start, size_t end)
{
    const Chord chord(xs, ys, start, end);
    if (!(chord.g > 0))
        return farthestPlain(xs, ys, squares, start, end);
    const __m256d ax = _mm256_set1_pd(chord.ax);
    const __m256d ay = _mm256_set1_pd(chord.ay);
    const __m256d vx = _mm256_set1_pd(chord.vx);
    const __m256d vy = _mm256_set1_pd(chord.vy);
    const __m256d g = _mm256_set1_pd(chord.g);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1);
    const __m256d low = _mm256_set1_pd(1e-290);
    const __m256d high = _mm256_set1_pd(1e290);
    __m256d largest = zero;
    __m256d ordinary = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    size_t i = start + 1;
    for (; i + 4 <= end; i += 4) {
        const __m256d px = _mm256_loadu_pd(xs + i);
        const __m256d py = _mm256_loadu_pd(ys + i);
        const __m256d dot =
            _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(px, ax), vx), _mm256_mul_pd(_mm256_sub_pd(py, ay), vy));
        // Clamped to [0, 1] with a not-a-number kept, as the plain loop does
        // (min and max give their second operand for one). Only -0 may stay
        // where the plain loop makes +0, which changes no square.
        const __m256d t = _mm256_max_pd(zero, _mm256_min_pd(one, _mm256_div_pd(dot, g)));
        const __m256d dx = _mm256_sub_pd(px, _mm256_add_pd(ax, _mm256_mul_pd(vx, t)));
        const __m256d dy = _mm256_sub_pd(py, _mm256_add_pd(ay, _mm256_mul_pd(vy, t)));
        const __m256d square = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
        ordinary = _mm256_and_pd(ordinary, _mm256_and_pd(_mm256_cmp_pd(square, low, _CMP_GT_OQ),
                                                         _mm256_cmp_pd(square, high, _CMP_LT_OQ)));
        largest = _mm256_max_pd(largest, square);
        _mm256_storeu_pd(squares + i, square);
    }
    bool allOrdinary = _mm256_movemask_pd(ordinary) == 0xf;
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, largest);
    double largestSquare = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < end; ++i) {
        double dx = 0;
        double dy = 0;
        chord.offset(xs[i], ys[i], dx, dy);
        const double square = dx * dx + dy * dy;
        allOrdinary = allOrdinary && isOrdinarySquare(square);
        largestSquare = std::max(largestSquare, square);
        squares[i] = square;
    }
    if (!allOrdinary)
        return farthestPlain(xs, ys, squares, start, end);

    Farthest farthest;
    farthest.index = start;
    farthest.distance = std::sqrt(largestSquare);
    const double reaching = smallestSquareWithRoot(farthest.distance);
    const __m256d reach = _mm256_set1_pd(reaching);
    for (i = start + 1; i + 4 <= end; i += 4) {
        const int found = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(squares + i), reach, _CMP_GE_OQ));
        if (found != 0) {
            farthest.index = i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(found)));
            return farthest;
        }
    }
    for (; i < end; ++i) {
        if (squares[i] >= reaching) {
            farthest.index = i;
            break;
        }
    }
    return farthest;
}
#endif

// `squares` is room for one square per point of the line.
using FarthestKernel = Farthest (*)(const double *xs, const double *ys, double *squares, size_t start,
                                    size_t end);

FarthestKernel farthestKernel()
{
#ifdef QUILLET_FARTHEST_AVX2
    static const FarthestKernel chosen = __builtin_cpu_supports("avx2") ? farthestAvx2 : farthestPlain;
    return chosen;
#else
    return farthestPlain;
#endif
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
    const size_t n = line.size();
    if (n < 3)
        return line;
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    std::vector<double> squares(n);
    for (size_t i = 0; i < n; ++i) {
        xs[i] = line[i].x();
        ys[i] = line[i].y();
    }
    const FarthestKernel farthestFrom = farthestKernel();

    std::vector<bool> keep(n, false);
    keep.front() = true;
    keep.back() = true;
    std::vector<std::pair<size_t, size_t>> stack{{0, n - 1}};
    while (!stack.empty()) {
        const auto [start, end] = stack.back();
        stack.pop_back();
        if (start + 1 >= end)
            continue;
        const Farthest farthest = farthestFrom(xs.data(), ys.data(), squares.data(), start, end);
        if (farthest.distance > tolerance) {
            keep[farthest.index] = true;
            stack.emplace_back(start, farthest.index);
            stack.emplace_back(farthest.index, end);
        }
    }
    std::vector<QPointF> thinned;
    for (size_t i = 0; i < n; ++i) {
        if (keep[i])
            thinned.push_back(line[i]);
    }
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
