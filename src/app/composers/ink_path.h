#pragma once

#include <QPainterPath>
#include <QPointF>

#include <vector>

// The smooth path of a stroke, for the live line and the ink shown over a
// note while it is written.
namespace quillet::InkPath {

// One point gives a zero-length line (a dot under round caps), two a straight
// line, more a centripetal Catmull-Rom curve as cubic Béziers; none, nothing.
QPainterPath path(const std::vector<QPointF> &points);

} // namespace quillet::InkPath
