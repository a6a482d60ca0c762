/*
 * Turns the doodles of a board into lines in board coordinates, finds which of them a moving
 * eraser touches, and works out what the doodles become without them. Control runs from layout()
 * through touched() to erasing(), which goes back to the board itself and takes only doodle ids
 * and stroke indices from the earlier steps. A layout keeps the points of its lines in one shared
 * array, each line holding its start and count there. Points must therefore be added line by line,
 * each line closed before the next begins.
 */
#include "ink_eraser.h"

#include "ink_geometry.h"

#include "core/model/doodle_payload.h"
#include "core/model/value_hash.h"
#include "core/model/wire.h"

#include <QHash>

#include <algorithm>

namespace quillet {

// QPointF's own == tolerates small differences, so points go through exactlyEqual instead. Giving
// std::equal both ends makes lists of different lengths unequal rather than read past the shorter.
bool operator==(const InkLine &lhs, const InkLine &rhs)
{
    return lhs.doodle == rhs.doodle && lhs.index == rhs.index && lhs.width == rhs.width &&
           std::equal(lhs.points.begin(), lhs.points.end(), rhs.points.begin(), rhs.points.end(),
                      [](QPointF a, QPointF b) { return exactlyEqual(a, b); });
}

size_t qHash(const InkRef &ref, size_t seed)
{
    // The :: is needed: inside quillet this namespace's overloads hide the global ones, and a
    // plain integer brings no namespace of its own to search.
    return ::qHash(ref.index, ::qHash(ref.doodle, seed));
}

InkLayout::InkLayout(size_t lines, size_t points)
{
    // Capacity only: a count too high wastes room and one too low costs a reallocation, but
    // neither changes the layout.
    m_lines.reserve(lines);
    m_points.reserve(points);
}

namespace {

size_t pointCount(const std::vector<InkLine> &lines)
{
    size_t count = 0;
    for (const InkLine &line : lines)
        count += line.points.size();
    return count;
}

} // namespace

InkLayout::InkLayout(const std::vector<InkLine> &lines) : InkLayout(lines.size(), pointCount(lines))
{
    for (const InkLine &line : lines) {
        for (const QPointF &point : line.points)
            addPoint(point);
        closeLine(line.doodle, line.index, line.width);
    }
}

void InkLayout::closeLine(const QUuid &doodle, qint64 index, double width)
{
    // The line takes every point added since the last close: with 5 points already closed and 3
    // added, it starts at 5 with count 3, and the next starts at 8.
    Line line{doodle, index, width, m_lineStart, m_points.size() - m_lineStart};
    // A line without points has no box to take; touched() checks for points before it reads one.
    if (line.count > 0) {
        line.left = m_box.left, line.top = m_box.top;
        line.right = m_box.right, line.bottom = m_box.bottom;
    }
    m_lines.push_back(line);
    m_lineStart = m_points.size();
}

std::vector<InkLine> InkLayout::toLines() const
{
    std::vector<InkLine> owned;
    owned.reserve(m_lines.size());
    for (const Line &line : m_lines) {
        const std::span<const QPointF> linePoints = points(line);
        owned.push_back(InkLine{line.doodle, line.index, {linePoints.begin(), linePoints.end()}, line.width});
    }
    return owned;
}

namespace InkEraser {

namespace {

// The gap between two rectangles along either axis; a lower bound of the
// distance between anything inside them.
bool fartherApartThan(double reach, QPointF a, QPointF b, QPointF p, QPointF q)
{
    // At most one test per axis can be positive; overlap makes both negative. With x spans 0 to 10
    // and 15 to 20 the gap is 5: apart for reach 4, but not for reach 5, since touching at exactly
    // the reach counts. Diagonal gaps of 3 and 4 pass for reach 4 though the distance is 5, so
    // false only means the exact distance must decide.
    return std::min(p.x(), q.x()) - std::max(a.x(), b.x()) > reach ||
           std::min(a.x(), b.x()) - std::max(p.x(), q.x()) > reach ||
           std::min(p.y(), q.y()) - std::max(a.y(), b.y()) > reach ||
           std::min(a.y(), b.y()) - std::max(p.y(), q.y()) > reach;
}

} // namespace

InkLayout layout(const Board &board, Date at)
{
    QHash<QUuid, const BoardItem *> byId;
    byId.reserve(static_cast<qsizetype>(board.items.size()));
    size_t strokeCount = 0;
    size_t pointCount = 0;
    for (const BoardItem &item : board.items) {
        // QHash::insert would replace an earlier entry, so this check makes the first of two items
        // with the same id the one doodles attach to.
        if (!byId.contains(item.id))
            byId.insert(item.id, &item);
        if (const DoodlePayload *doodle = item.payload.doodle()) {
            strokeCount += doodle->strokes.size();
            for (const InkStroke &stroke : doodle->strokes)
                pointCount += stroke.points.size();
        }
    }

    InkLayout laidOut(strokeCount, pointCount);
    for (const BoardItem &item : board.items) {
        const DoodlePayload *doodle = item.payload.doodle();
        if (!doodle)
            continue;
        const BoardItem *frame = &item;
        QPointF stretch(1, 1);
        double widthFactor = 1;
        if (doodle->on) {
            frame = byId.value(*doodle->on, nullptr);
            // A doodle whose target is not on the board yields no lines, so the eraser cannot
            // touch it.
            if (!frame)
                continue;
            // The doodle's own space covers the target's frame; neither item's
            // scale enters the width.
            const QSizeF size = frame->size(at);
            // The floor of 1 keeps a zero width or height from dividing. A 200 by 100 doodle on a
            // 300 by 100 frame stretches by 1.5 and 1, so its strokes widen by the mean, 1.25:
            // width 4 becomes 5.
            stretch = QPointF(size.width() / std::max(doodle->width, 1.0),
                              size.height() / std::max(doodle->height, 1.0));
            widthFactor = (stretch.x() + stretch.y()) / 2;
        }
        const InkGeometry::ItemFrame target(*frame, at);
        for (size_t i = 0; i < doodle->strokes.size(); ++i) {
            const InkStroke &stroke = doodle->strokes[i];
            for (const QPointF &p : stroke.points)
                laidOut.addPoint(target.toBoard(QPointF(p.x() * stretch.x(), p.y() * stretch.y())));
            // Strokes without points are closed too, and the index is the position in the doodle's
            // strokes, which erasing() matches against.
            laidOut.closeLine(item.id, static_cast<qint64>(i), stroke.width * widthFactor);
        }
    }
    return laidOut;
}

std::vector<InkLine> lines(const Board &board, Date at)
{
    return layout(board, at).toLines();
}

QSet<InkRef> touched(QPointF from, QPointF to, double radius, const InkLayout &layout)
{
    QSet<InkRef> hit;
    for (const InkLayout::Line &line : layout.lines()) {
        // Strokes are measured from their centre line: width 6 and radius 10 give a reach of 13.
        const double reach = line.width / 2 + radius;
        const std::span<const QPointF> points = layout.points(line);
        bool touches = false;
        // A single dot has no segment, so the loop below would never test it.
        if (points.size() == 1) {
            touches = InkGeometry::distance(points.front(), from, to) <= reach;
        } else if (!points.empty() && !fartherApartThan(reach, from, to, QPointF(line.left, line.top),
                                                        QPointF(line.right, line.bottom))) {
            // A line whose box is out of reach has every segment's box out of
            // reach too, so it is passed over whole; within reach, most
            // segments still are, and their boxes settle them before the
            // exact distance.
            for (size_t i = 1; i < points.size() && !touches; ++i) {
                const QPointF p = points[i - 1];
                const QPointF q = points[i];
                touches = !fartherApartThan(reach, from, to, p, q) &&
                          InkGeometry::distance(from, to, p, q) <= reach;
            }
        }
        if (touches)
            hit.insert(InkRef{line.doodle, line.index});
    }
    return hit;
}

QSet<InkRef> touched(QPointF from, QPointF to, double radius, const std::vector<InkLine> &lines)
{
    return touched(from, to, radius, InkLayout(lines));
}

Erased erasing(const QSet<InkRef> &refs, const Board &board, Date at)
{
    // Grouped by doodle; the order of the groups does not matter since the
    // results are sorted below.
    QHash<QUuid, QSet<qint64>> groups;
    for (const InkRef &ref : refs)
        groups[ref.doodle].insert(ref.index);

    Erased erased;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const BoardItem *item = board.item(group.key());
        if (!item || !item->payload.doodle())
            continue;
        const DoodlePayload &doodle = *item->payload.doodle();
        std::vector<InkStroke> remaining;
        for (size_t i = 0; i < doodle.strokes.size(); ++i) {
            // The strokes left keep their order but move up: with stroke 1 of three erased, old
            // stroke 2 becomes 1. References taken before an erase must not be used on its result.
            if (!group->contains(static_cast<qint64>(i)))
                remaining.push_back(doodle.strokes[i]);
        }
        // References that name no stroke (a stale index, a negative one) take
        // nothing out; a doodle they alone name is left as it is.
        if (remaining.size() == doodle.strokes.size())
            continue;
        // An emptied doodle is handed back as it was, strokes and updatedAt included; only a
        // doodle that keeps some strokes is stamped with `at`.
        if (remaining.empty()) {
            erased.emptied.push_back(*item);
        } else {
            BoardItem kept = *item;
            kept.payload.doodle()->strokes = std::move(remaining);
            kept.updatedAt = at;
            erased.kept.push_back(std::move(kept));
        }
    }
    // QHash's order can differ between runs; sorting by id text makes equal input give equal
    // output.
    const auto byIdText = [](const BoardItem &a, const BoardItem &b) {
        return Wire::uuidText(a.id) < Wire::uuidText(b.id);
    };
    std::sort(erased.kept.begin(), erased.kept.end(), byIdText);
    std::sort(erased.emptied.begin(), erased.emptied.end(), byIdText);
    return erased;
}

} // namespace InkEraser
} // namespace quillet
