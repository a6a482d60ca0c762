#include "ink_eraser.h"

#include "ink_geometry.h"

#include "core/model/doodle_payload.h"
#include "core/model/value_hash.h"
#include "core/model/wire.h"

#include <QHash>

#include <algorithm>

namespace quillet {

bool operator==(const InkLine &lhs, const InkLine &rhs)
{
    return lhs.doodle == rhs.doodle && lhs.index == rhs.index && lhs.width == rhs.width &&
           std::equal(lhs.points.begin(), lhs.points.end(), rhs.points.begin(), rhs.points.end(),
                      [](QPointF a, QPointF b) { return exactlyEqual(a, b); });
}

size_t qHash(const InkRef &ref, size_t seed)
{
    return ::qHash(ref.index, ::qHash(ref.doodle, seed));
}

namespace InkEraser {

namespace {

// The gap between two rectangles along either axis; a lower bound of the
// distance between anything inside them.
bool fartherApartThan(double reach, QPointF a, QPointF b, QPointF p, QPointF q)
{
    return std::min(p.x(), q.x()) - std::max(a.x(), b.x()) > reach ||
           std::min(a.x(), b.x()) - std::max(p.x(), q.x()) > reach ||
           std::min(p.y(), q.y()) - std::max(a.y(), b.y()) > reach ||
           std::min(a.y(), b.y()) - std::max(p.y(), q.y()) > reach;
}

} // namespace

std::vector<InkLine> lines(const Board &board, Date at)
{
    QHash<QUuid, const BoardItem *> byId;
    for (const BoardItem &item : board.items) {
        if (!byId.contains(item.id))
            byId.insert(item.id, &item);
    }

    size_t strokeCount = 0;
    for (const BoardItem &item : board.items) {
        if (const DoodlePayload *doodle = item.payload.doodle())
            strokeCount += doodle->strokes.size();
    }
    std::vector<InkLine> laidOut;
    laidOut.reserve(strokeCount);
    for (const BoardItem &item : board.items) {
        const DoodlePayload *doodle = item.payload.doodle();
        if (!doodle)
            continue;
        const BoardItem *frame = &item;
        QPointF stretch(1, 1);
        double widthFactor = 1;
        if (doodle->on) {
            frame = byId.value(*doodle->on, nullptr);
            if (!frame)
                continue;
            // The doodle's own space covers the target's frame; neither item's
            // scale enters the width.
            const QSizeF size = frame->size(at);
            stretch = QPointF(size.width() / std::max(doodle->width, 1.0),
                              size.height() / std::max(doodle->height, 1.0));
            widthFactor = (stretch.x() + stretch.y()) / 2;
        }
        const InkGeometry::ItemFrame target(*frame, at);
        for (size_t i = 0; i < doodle->strokes.size(); ++i) {
            const InkStroke &stroke = doodle->strokes[i];
            InkLine line{item.id, static_cast<qint64>(i), {}, stroke.width * widthFactor};
            line.points.reserve(stroke.points.size());
            for (const QPointF &p : stroke.points)
                line.points.push_back(target.toBoard(QPointF(p.x() * stretch.x(), p.y() * stretch.y())));
            laidOut.push_back(std::move(line));
        }
    }
    return laidOut;
}

QSet<InkRef> touched(QPointF from, QPointF to, double radius, const std::vector<InkLine> &lines)
{
    QSet<InkRef> hit;
    for (const InkLine &line : lines) {
        const double reach = line.width / 2 + radius;
        bool touches = false;
        if (line.points.size() == 1) {
            touches = InkGeometry::distance(line.points.front(), from, to) <= reach;
        } else {
            for (size_t i = 1; i < line.points.size() && !touches; ++i) {
                const QPointF p = line.points[i - 1];
                const QPointF q = line.points[i];
                // Most segments of a board are far from the eraser: a cheap
                // test of their boxes settles those without the exact one.
                touches = !fartherApartThan(reach, from, to, p, q) &&
                          InkGeometry::distance(from, to, p, q) <= reach;
            }
        }
        if (touches)
            hit.insert(InkRef{line.doodle, line.index});
    }
    return hit;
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
            if (!group->contains(static_cast<qint64>(i)))
                remaining.push_back(doodle.strokes[i]);
        }
        // References that name no stroke (a stale index, a negative one) take
        // nothing out; a doodle they alone name is left as it is.
        if (remaining.size() == doodle.strokes.size())
            continue;
        if (remaining.empty()) {
            erased.emptied.push_back(*item);
        } else {
            BoardItem kept = *item;
            kept.payload.doodle()->strokes = std::move(remaining);
            kept.updatedAt = at;
            erased.kept.push_back(std::move(kept));
        }
    }
    const auto byIdText = [](const BoardItem &a, const BoardItem &b) {
        return Wire::uuidText(a.id) < Wire::uuidText(b.id);
    };
    std::sort(erased.kept.begin(), erased.kept.end(), byIdText);
    std::sort(erased.emptied.begin(), erased.emptied.end(), byIdText);
    return erased;
}

} // namespace InkEraser
} // namespace quillet
