/*
 * Turns the points of an ink stroke into a painter path, and measures, flattens, trims or splits
 * such paths. Stroke points become cubics in segments(), and path() strings those together or
 * falls back to a dot or a line. The functions that read a path back walk its elements by index,
 * where a cubic takes three in a row: two control points and the end. Curve lengths and cuts are
 * measured over 16 chords per cubic.
 */
#include "ink_path.h"

#include <algorithm>
#include <cmath>

namespace quillet::InkPath {

namespace {

double distance(QPointF a, QPointF b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// Exact comparison on purpose: it catches the repeated end points and any
// repeated consecutive point, and nothing else.
bool same(QPointF a, QPointF b)
{
    return a.x() == b.x() && a.y() == b.y();
}

} // namespace

QPointF dotEnd(QPointF point)
{
    // A path drops a line to its own current point, so the zero-length line a
    // dot needs is a line far shorter than a pixel.
    return point + QPointF(1e-4, 0);
}

namespace {

// Chords per cubic when flattening: fine enough at any zoom the board allows.
constexpr int chordsPerCurve = 16;

} // namespace

// The control points between p1 and p2 also depend on the points before and after, so moving one
// point reshapes up to four spans. The start point is not in the result: a caller must already
// stand on it, as path() does with its moveTo.
std::vector<Segment> segments(const std::vector<QPointF> &points)
{
    std::vector<Segment> result;
    const std::size_t n = points.size();
    if (n < 3)
        return result;
    result.reserve(n - 1);
    // Lower bound for the square roots of the distances, so points closer than 1e-8 count as 1e-8
    // apart and the divisions below never meet a zero.
    constexpr double floor = 0.0001;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // At the ends the missing neighbour is the end point itself: for three points, i = 0 has
        // p0 equal to p1 and i = 1 has p3 equal to p2, which selects the one-third rule below.
        const QPointF p0 = points[i == 0 ? 0 : i - 1];
        const QPointF p1 = points[i];
        const QPointF p2 = points[i + 1];
        const QPointF p3 = points[std::min(i + 2, n - 1)];
        // Centripetal parameterisation: t² is the distance itself.
        const double t01 = std::max(floor, std::sqrt(distance(p0, p1)));
        const double t12 = std::max(floor, std::sqrt(distance(p1, p2)));
        const double t23 = std::max(floor, std::sqrt(distance(p2, p3)));
        const double a = t01 * t01, b = t12 * t12, c = t23 * t23;
        // For points at x = 0, 1, 2, 3 all three roots are 1, and this gives (2 - 0 + 6 * 1) / 6 =
        // 4/3, a third of the way from p1 to p2. With p0 on p1 the formula would leave c1 almost
        // on p1, so that third is taken directly.
        const QPointF c1 =
            same(p0, p1) ? p1 + (p2 - p1) / 3
                         : (a * p2 - b * p0 + (2 * a + 3 * t01 * t12 + b) * p1) / (3 * t01 * (t01 + t12));
        const QPointF c2 =
            same(p2, p3) ? p2 + (p1 - p2) / 3
                         : (c * p1 - b * p3 + (2 * c + 3 * t23 * t12 + b) * p2) / (3 * t23 * (t23 + t12));
        result.push_back({c1, c2, p2});
    }
    return result;
}

QPainterPath path(const std::vector<QPointF> &points)
{
    QPainterPath result;
    if (points.empty())
        return result;
    result.moveTo(points.front());
    if (points.size() == 1) {
        result.lineTo(dotEnd(points.front()));
    } else if (points.size() == 2) {
        result.lineTo(points[1]);
    } else {
        for (const Segment &s : segments(points))
            result.cubicTo(s.c1, s.c2, s.to);
    }
    return result;
}

QPen style(double width, const QColor &colour)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    return pen;
}

double length(const std::vector<QPointF> &points)
{
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        total += distance(points[i - 1], points[i]);
    return total;
}

std::vector<QPointF> flatten(const QPainterPath &path)
{
    std::vector<QPointF> out;
    const int count = path.elementCount();
    out.reserve(std::size_t(count) * 4);
    QPointF current;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement || e.type == QPainterPath::LineToElement) {
            current = QPointF(e.x, e.y);
            out.push_back(current);
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
            const QPointF c1(e.x, e.y);
            const QPointF c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            const QPointF to(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            // Starts at 1 because the curve's start is already in the list; at k = 16 u is 0 and
            // the last point is exactly `to`.
            for (int k = 1; k <= chordsPerCurve; ++k) {
                const double t = double(k) / chordsPerCurve, u = 1 - t;
                out.push_back(u * u * u * current + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * to);
            }
            current = to;
            i += 2;
        }
    }
    return out;
}

std::vector<QPointF> trimmed(const std::vector<QPointF> &polyline, double fraction)
{
    if (polyline.empty())
        return {};
    // Written as a negation so that a NaN fraction also ends here, with the first point alone.
    if (!(fraction > 0))
        return {polyline.front()};
    if (fraction >= 1)
        return polyline;
    // The chords use up this length one by one. For x = 0, 10, 30 and a fraction of 0.5 it starts
    // at 15; the first chord leaves 5, and 5 / 20 of the second puts the cut at x = 15.
    double remaining = length(polyline) * fraction;
    std::vector<QPointF> out{polyline.front()};
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        const double step = distance(polyline[i - 1], polyline[i]);
        if (step >= remaining) {
            const double t = step > 0 ? remaining / step : 0;
            out.push_back(polyline[i - 1] + (polyline[i] - polyline[i - 1]) * t);
            return out;
        }
        remaining -= step;
        out.push_back(polyline[i]);
    }
    return out;
}

namespace {

QPointF bezierPoint(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
}

// The parameter at which a cubic has run `target` of its chord length.
double parameterAtLength(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3,
                         double target)
{
    QPointF previous = p0;
    double run = 0;
    for (int k = 1; k <= chordsPerCurve; ++k) {
        const double t = double(k) / chordsPerCurve;
        const QPointF next = bezierPoint(p0, c1, c2, p3, t);
        const double step = distance(previous, next);
        if (run + step >= target) {
            // Interpolates inside the chord that crosses the target: halfway through the third
            // chord the result is (2 + 0.5) / 16, about 0.156.
            const double within = step > 0 ? (target - run) / step : 0;
            return (k - 1 + within) / chordsPerCurve;
        }
        run += step;
        previous = next;
    }
    return 1;
}

// Adds up the same chords that parameterAtLength walks, so a length measured here can be found
// again there. Changing the sampling of one without the other would shift the cut in trimmedPath.
double cubicLength(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3)
{
    double total = 0;
    QPointF previous = p0;
    for (int k = 1; k <= chordsPerCurve; ++k) {
        const QPointF next = bezierPoint(p0, c1, c2, p3, double(k) / chordsPerCurve);
        total += distance(previous, next);
        previous = next;
    }
    return total;
}

} // namespace

std::vector<QPainterPath> runs(const QPainterPath &path, int spans)
{
    std::vector<QPainterPath> out;
    const int count = path.elementCount();
    if (count == 0)
        return out;
    spans = std::max(1, spans);
    QPainterPath run;
    int inRun = 0;
    QPointF current(path.elementAt(0).x, path.elementAt(0).y);
    run.moveTo(current);
    for (int i = 1; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement) {
            if (inRun > 0)
                out.push_back(std::move(run));
            run = QPainterPath();
            inRun = 0;
            current = QPointF(e.x, e.y);
            run.moveTo(current);
            continue;
        }
        // Cuts just before the next span rather than after the last one, so no empty run is left
        // over: 50 lines at 24 per run give 24, 24 and 2, and 48 give two runs.
        if (inRun == spans) {
            out.push_back(std::move(run));
            run = QPainterPath();
            run.moveTo(current);
            inRun = 0;
        }
        if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
            const QPainterPath::Element c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
            run.cubicTo(QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(to.x, to.y));
            current = QPointF(to.x, to.y);
            i += 2;
        } else {
            current = QPointF(e.x, e.y);
            run.lineTo(current);
        }
        ++inRun;
    }
    // A path of moves alone still gives one run, holding its last move; a move after drawn spans
    // is dropped.
    if (inRun > 0 || out.empty())
        out.push_back(std::move(run));
    return out;
}

QPainterPath trimmedPath(const QPainterPath &path, double fraction)
{
    QPainterPath out;
    const int count = path.elementCount();
    if (count == 0)
        return out;
    const QPointF start(path.elementAt(0).x, path.elementAt(0).y);
    if (!(fraction > 0)) {
        out.moveTo(start);
        out.lineTo(dotEnd(start));
        return out;
    }
    if (fraction >= 1)
        return path;

    // One pass for the lengths of the spans, one to keep them up to the cut.
    struct Span {
        int element;
        double length;
    };
    std::vector<Span> spans;
    double total = 0;
    QPointF current = start;
    for (int i = 1; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
            const QPointF c1(e.x, e.y), c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            const QPointF to(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            spans.push_back({i, cubicLength(current, c1, c2, to)});
            current = to;
            i += 2;
        } else {
            const QPointF to(e.x, e.y);
            // A move counts as length 0, so the jump between subpaths uses up none of the
            // fraction, unlike in flatten() followed by trimmed(), where it is an ordinary chord.
            spans.push_back({i, e.type == QPainterPath::LineToElement ? distance(current, to) : 0});
            current = to;
        }
        total += spans.back().length;
    }

    double remaining = total * fraction;
    out.moveTo(start);
    current = start;
    for (const Span &span : spans) {
        const QPainterPath::Element e = path.elementAt(span.element);
        const bool curve = e.type == QPainterPath::CurveToElement;
        const QPointF to =
            curve ? QPointF(path.elementAt(span.element + 2).x, path.elementAt(span.element + 2).y)
                  : QPointF(e.x, e.y);
        // Spans strictly shorter than what is left are copied whole; one of equal length goes to
        // the split, which then covers all of it. For lines of 10 and 30 at 0.5, the first is
        // copied and 10 remain, so the second is cut at t = 1/3.
        if (span.length < remaining) {
            if (curve)
                out.cubicTo(QPointF(e.x, e.y),
                            QPointF(path.elementAt(span.element + 1).x, path.elementAt(span.element + 1).y),
                            to);
            else if (e.type == QPainterPath::MoveToElement)
                out.moveTo(to);
            else
                out.lineTo(to);
            remaining -= span.length;
            current = to;
            continue;
        }
        const double t = span.length > 0 ? remaining / span.length : 0;
        if (curve) {
            // De Casteljau: the first part of the cubic split at the parameter
            // where the cut's length is reached.
            const QPointF c1(e.x, e.y),
                c2(path.elementAt(span.element + 1).x, path.elementAt(span.element + 1).y);
            const double s = parameterAtLength(current, c1, c2, to, remaining);
            // Each round of points lies the share s along the lines of the round before; the last
            // one is the cut point on the curve, and a and ab are the shortened curve's controls.
            const QPointF a = current + (c1 - current) * s, b = c1 + (c2 - c1) * s, c = c2 + (to - c2) * s;
            const QPointF ab = a + (b - a) * s, bc = b + (c - b) * s;
            out.cubicTo(a, ab, ab + (bc - ab) * s);
        } else if (e.type == QPainterPath::LineToElement) {
            out.lineTo(current + (to - current) * t);
        }
        break;
    }
    // Spans without length add nothing after the first move, because a line to the current point
    // is dropped; the dot keeps such a stroke visible.
    if (out.elementCount() == 1)
        out.lineTo(dotEnd(start));
    return out;
}

} // namespace quillet::InkPath
