#pragma once

#include <QPainterPath>
#include <QPen>
#include <QPointF>

#include <vector>

namespace quillet {

// The one smoothing rule and stroke style of ink, for stored strokes and the
// stroke being drawn alike.
namespace InkPath {

// One cubic span of a smoothed stroke, from the previous end to `to`.
struct Segment {
    QPointF c1;
    QPointF c2;
    QPointF to;

    bool operator==(const Segment &) const = default;
};

// The cubic spans of a centripetal Catmull-Rom spline through three or more
// points (none for fewer): one per pair of neighbours, the ends repeating
// their end point.
std::vector<Segment> segments(const std::vector<QPointF> &points);

// No points: an empty path; one: a zero-length line (a dot under round caps);
// two: a straight line; more: the smoothed curve.
QPainterPath path(const std::vector<QPointF> &points);

// Where the line of a dot at `point` ends: round caps draw it as a disc.
QPointF dotEnd(QPointF point);

// Round caps and joins, mitre limit 10, solid.
QPen style(double width, const QColor &colour = Qt::black);

// The sum of the straight distances between consecutive points.
double length(const std::vector<QPointF> &points);

// The path flattened into a polyline (curves cut into short chords).
std::vector<QPointF> flatten(const QPainterPath &path);

// The part of a polyline from its start to `fraction` of its length (0 … 1),
// cut by arc length; the first point alone for a fraction of 0 or less.
std::vector<QPointF> trimmed(const std::vector<QPointF> &polyline, double fraction);

// The part of a path of lines and cubics from its start to `fraction` of its
// length (0 … 1), cut by arc length: whole spans before the cut, the span
// at the cut split there. A fraction of 0 or less leaves a dot at the start.
QPainterPath trimmedPath(const QPainterPath &path, double fraction);

// The path cut into runs of at most `spans` lines or cubics, each run from the
// end of the one before; nothing for an empty path. Drawn one after another
// with round caps, the runs cover what the whole path covers: the cap at each
// cut is the round join a smooth path has there anyway. Qt's antialiased
// filling slows down far faster than the outline grows, so a long stroke
// fills several times faster as compact runs.
std::vector<QPainterPath> runs(const QPainterPath &path, int spans = 24);

} // namespace InkPath
} // namespace quillet
