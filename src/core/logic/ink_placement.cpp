/*
 * Turns one drawn line, given in board coordinates, into the new or changed doodle items that hold
 * it. The first point picks the item that takes the ink; the line is cut where it enters or leaves
 * that item's uncovered surface. Runs on the surface go to a doodle attached to the item, the
 * others to a free doodle on the board itself. Either way the points are thinned, cut into strokes
 * and rounded to quarter points, then added to a copy of one of the author's doodles or put in a
 * new one. The caller's board stays unchanged.
 */
#include "ink_placement.h"

#include "board_logic.h"
#include "ink_geometry.h"

#include "core/model/board_constants.h"
#include "core/model/doodle_payload.h"
#include "core/model/value_hash.h"
#include "core/model/wire.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <exception>

namespace quillet::InkPlacement {

namespace {

bool passedOver(const BoardItem &item)
{
    // Doodles and location windows never take ink and never hide what lies
    // beneath them.
    return item.kind() == ItemKind::doodle || item.kind() == ItemKind::location;
}

// The point is in the item's unturned, unscaled frame, so the plain rectangle test holds for a
// turned item too. All four edges count as inside.
bool inside(QPointF localPoint, QSizeF size)
{
    return localPoint.x() >= 0 && localPoint.x() <= size.width() && localPoint.y() >= 0 &&
           localPoint.y() <= size.height();
}

// Whether ink at a board point can land on the item's surface.
bool lands(QPointF point, const BoardItem &item, const InkGeometry::ItemFrame &frame,
           const SurfaceTest &surface)
{
    const QPointF localPoint = frame.toLocal(point);
    // The surface test is asked only about points within the item's rectangle, so it need not
    // handle others.
    return inside(localPoint, frame.size()) && surface(item, localPoint);
}

// Works out a fresh frame for a single test. Loops over many points of one item use the overload
// above with a frame they keep.
bool lands(QPointF point, const BoardItem &item, const SurfaceTest &surface, Date at)
{
    return lands(point, item, InkGeometry::ItemFrame(item, at), surface);
}

// Multiplies, rounds to a whole number and divides back: 3.37 becomes 13.48, then 13, then 3.25.
// Quarters are exact in binary, so rounding a rounded value again changes nothing.
double toQuarter(double value)
{
    return std::round(value * 4) / 4;
}

QPointF toQuarter(QPointF p)
{
    return QPointF(toQuarter(p.x()), toQuarter(p.y()));
}

// Every point less the origin of `frame`, on the quarter point.
void shift(std::vector<InkStroke> &strokes, QPointF origin)
{
    for (InkStroke &stroke : strokes) {
        for (QPointF &p : stroke.points)
            p = toQuarter(p - origin);
    }
}

QRectF grownBy(const QRectF &rect, double outset)
{
    return QRectF(rect.x() - outset, rect.y() - outset, rect.width() + 2 * outset,
                  rect.height() + 2 * outset);
}

// Closed rectangles: edges that only touch count as meeting.
bool meet(const QRectF &a, const QRectF &b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

QRectF unite(const QRectF &a, const QRectF &b)
{
    const double left = std::min(a.left(), b.left());
    const double top = std::min(a.top(), b.top());
    const double right = std::max(a.right(), b.right());
    const double bottom = std::max(a.bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

// The breaks between runs are lost here, which is fine for a bounding box but would draw false
// connecting lines if used as a stroke.
std::vector<QPointF> joined(const std::vector<Run> &runs)
{
    std::vector<QPointF> all;
    for (const Run &run : runs)
        all.insert(all.end(), run.points.begin(), run.points.end());
    return all;
}

// Turn 0 and scale 1 mean that a length in the doodle's own frame equals the same length on the
// board, which the free doodles made in drawOnGlass rely on.
BoardItem newDoodle(const QUuid &id, QPointF center, qint64 z, PartnerID author, Date now,
                    DoodlePayload doodle)
{
    BoardItem item;
    item.id = id;
    item.center = center;
    item.rotationDegrees = 0;
    item.scale = 1;
    item.z = z;
    item.author = author;
    item.createdAt = now;
    item.updatedAt = now;
    item.payload = std::move(doodle);
    return item;
}

// The changed items of one place call, kept in a working board.
struct Changes {
    // Starts as a copy of the caller's board and takes in each kept item, so a later step of the
    // same call sees the z and strokes of an earlier one.
    Board working;
    QHash<QUuid, BoardItem> byId;
    std::vector<QUuid> order;

    void keep(const BoardItem &item)
    {
        // An id enters the order once, at its first keep. Keeping the same item again replaces its
        // value but not its place, so the result holds each item once, in its latest state.
        if (!byId.contains(item.id))
            order.push_back(item.id);
        byId.insert(item.id, item);
        const auto existing = std::find_if(working.items.begin(), working.items.end(),
                                           [&item](const BoardItem &i) { return i.id == item.id; });
        if (existing != working.items.end())
            *existing = item;
        else
            working.items.push_back(item);
    }
};

} // namespace

bool anySurface(const BoardItem &, QPointF)
{
    return true;
}

QUuid randomId()
{
    return QUuid::createUuid();
}

// Points are compared with exactlyEqual because QPointF's own == is a fuzzy comparison. Giving
// std::equal both ends of each list makes runs of different lengths unequal instead of reading
// past the shorter one.
bool operator==(const Run &lhs, const Run &rhs)
{
    return lhs.on == rhs.on &&
           std::equal(lhs.points.begin(), lhs.points.end(), rhs.points.begin(), rhs.points.end(),
                      [](QPointF a, QPointF b) { return exactlyEqual(a, b); });
}

// A kind that gives false may still stop ink: target ends its search at a carousel, for instance,
// while it looks straight through the kinds named in passedOver.
bool isDrawable(ItemKind kind)
{
    switch (kind) {
    case ItemKind::note:
    case ItemKind::photo:
    case ItemKind::countdown:
    case ItemKind::timezones:
    case ItemKind::calendar:
    case ItemKind::pomodoro:
    case ItemKind::sticker:
        return true;
    case ItemKind::nowPlayingSlot:
    case ItemKind::location:
    case ItemKind::doodle:
    case ItemKind::carousel:
        return false;
    }
    return false;
}

std::optional<BoardItem> target(QPointF point, const Board &board, const SurfaceTest &surface, Date at)
{
    // Drawing order as Board::itemsByZ gives it, without copying the items.
    std::vector<const BoardItem *> byZ;
    byZ.reserve(board.items.size());
    for (const BoardItem &item : board.items)
        byZ.push_back(&item);
    // Equal z values are settled by id, so the answer does not hang on the order of the board's
    // items.
    std::stable_sort(byZ.begin(), byZ.end(), [](const BoardItem *a, const BoardItem *b) {
        if (a->z != b->z)
            return a->z < b->z;
        return uuidBytesLess(a->id, b->id);
    });
    // Walks from the topmost item down. An item whose surface test refuses the point is skipped
    // like one that is not there, and the search goes on beneath it.
    for (auto it = byZ.rbegin(); it != byZ.rend(); ++it) {
        const BoardItem &item = **it;
        if (passedOver(item) || !lands(point, item, surface, at))
            continue;
        if (isDrawable(item.kind()))
            return item;
        // The topmost item hit cannot be drawn on, so it shields what lies below and the line
        // counts as drawn on the board itself.
        return std::nullopt;
    }
    return std::nullopt;
}

// Asks isOn once for each point and starts a new run whenever the answer changes. With points at x
// = 0 and 10 and only the first one on, the runs are {0, 5} and {5, 10}: both get the midpoint, so
// no gap shows. The cut can miss the true edge by up to half the gap between points, so callers
// should pass closely spaced ones.
std::vector<Run> split(const std::vector<QPointF> &points, const std::function<bool(QPointF)> &isOn)
{
    std::vector<Run> runs;
    if (points.empty())
        return runs;
    runs.push_back(Run{isOn(points.front()), {points.front()}});
    for (size_t i = 1; i < points.size(); ++i) {
        const QPointF current = points[i];
        const bool flag = isOn(current);
        if (flag == runs.back().on) {
            runs.back().points.push_back(current);
            continue;
        }
        const QPointF previous = points[i - 1];
        const QPointF midpoint((previous.x() + current.x()) / 2, (previous.y() + current.y()) / 2);
        runs.back().points.push_back(midpoint);
        runs.push_back(Run{flag, {midpoint, current}});
    }
    return runs;
}

// Thins first, so that the limit is spent only on points that matter, and rounds last. With a
// limit of 4, six thinned points give pieces of points 0–3 and 3–5. The limit must be at least 2,
// since each further piece repeats a point and would otherwise make no headway.
std::vector<InkStroke> pieces(const std::vector<QPointF> &points, const QString &ink, double width)
{
    const std::vector<QPointF> thinned = InkGeometry::simplify(points, tolerance);
    const size_t n = thinned.size();
    const auto limit = static_cast<size_t>(BoardSpec::maxPointsPerStroke);
    std::vector<InkStroke> strokes;
    if (n == 0)
        return strokes;
    size_t begin = 0;
    size_t end = std::min(n, limit); // one past the chunk's last point
    while (true) {
        InkStroke stroke{ink, width, {}};
        stroke.points.reserve(end - begin);
        for (size_t i = begin; i < end; ++i)
            stroke.points.push_back(toQuarter(thinned[i]));
        strokes.push_back(std::move(stroke));
        if (end >= n)
            break;
        // The next piece starts at this one's last point, so the line stays
        // joined across pieces.
        begin = end - 1;
        end = std::min(n, begin + limit);
    }
    return strokes;
}

// The byte budget is measured on the whole encoded item, not just its strokes. An item that cannot
// be encoded counts as not fitting, so the caller falls back to a new doodle.
bool fits(const BoardItem &item)
{
    const DoodlePayload *doodle = item.payload.doodle();
    if (!doodle || doodle->strokes.size() > static_cast<size_t>(BoardSpec::maxStrokesPerDoodle))
        return false;
    try {
        return Wire::encodedSize(item) <= BoardSpec::doodleBudgetBytes;
    } catch (const std::exception &) {
        return false;
    }
}

// All four corners are needed because a turn can make any of them the outermost: a 100 by 100 item
// at scale 1 turned by 45° has a box about 141 wide. Four points always have a bounding box, so
// the optional can be dereferenced.
QRectF boardBox(const BoardItem &item, Date at)
{
    const QSizeF size = item.size(at);
    const QPointF corners[] = {
        InkGeometry::boardPoint(QPointF(0, 0), item, at),
        InkGeometry::boardPoint(QPointF(size.width(), 0), item, at),
        InkGeometry::boardPoint(QPointF(0, size.height()), item, at),
        InkGeometry::boardPoint(QPointF(size.width(), size.height()), item, at),
    };
    return *InkGeometry::boundingBox(std::vector<QPointF>(std::begin(corners), std::end(corners)));
}

// Adds the margin, widens about the middle to the smallest side, then rounds outward. A rectangle
// at (10.3, 5) of 2 by 30 becomes 10 by 38 at (6.3, 1), then 20 wide from 1.3, and ends as 21 by
// 38 at (1, 1).
QRectF framed(const QRectF &rect)
{
    constexpr double outset = 4;
    constexpr double smallest = 20;
    double left = rect.x() - outset;
    double top = rect.y() - outset;
    double width = rect.width() + 2 * outset;
    double height = rect.height() + 2 * outset;
    if (width < smallest) {
        left -= (smallest - width) / 2;
        width = smallest;
    }
    if (height < smallest) {
        top -= (smallest - height) / 2;
        height = smallest;
    }
    // A whole-numbered origin keeps quarter points on the quarter grid when shift subtracts it.
    const double x = std::floor(left);
    const double y = std::floor(top);
    return QRectF(x, y, std::ceil(left + width) - x, std::ceil(top + height) - y);
}

BoardItem drawOn(const BoardItem &target, const std::vector<Run> &itemRuns, const QString &ink, double width,
                 const Board &board, PartnerID author, Date now, const IdMaker &makeId)
{
    // The drawing person's own doodle on the target with the greatest z; the
    // other person's doodles are never joined.
    const BoardItem *existing = nullptr;
    for (const BoardItem &item : board.items) {
        const DoodlePayload *doodle = item.payload.doodle();
        // The strict comparison keeps the first of several doodles with equal z.
        if (doodle && doodle->on == target.id && item.author == author && (!existing || existing->z < item.z))
            existing = &item;
    }

    const InkGeometry::ItemFrame targetFrame(target, now);
    const QSizeF size = targetFrame.size();
    // Maps board points into the target's frame and then stretches them to a doodle of dw by dh.
    // If the target is 200 wide and the doodle was stored 100 wide, fx is 0.5 and a local x of 50
    // becomes 25. The lower bound of 1 prevents division by zero.
    const auto strokesFor = [&](double dw, double dh) {
        const double fx = dw / std::max(size.width(), 1.0);
        const double fy = dh / std::max(size.height(), 1.0);
        std::vector<InkStroke> strokes;
        for (const Run &run : itemRuns) {
            std::vector<QPointF> scaled;
            scaled.reserve(run.points.size());
            for (const QPointF &p : run.points) {
                const QPointF l = targetFrame.toLocal(p);
                scaled.emplace_back(l.x() * fx, l.y() * fy);
            }
            for (InkStroke &stroke : pieces(scaled, ink, width))
                strokes.push_back(std::move(stroke));
        }
        return strokes;
    };

    if (existing) {
        // Strokes are added to a copy, so when the result does not fit, the existing doodle stays
        // as it was and the code below starts a new one at the target's present size.
        BoardItem joinedItem = *existing;
        DoodlePayload &doodle = *joinedItem.payload.doodle();
        for (InkStroke &stroke : strokesFor(doodle.width, doodle.height))
            doodle.strokes.push_back(std::move(stroke));
        joinedItem.updatedAt = now;
        if (fits(joinedItem))
            return joinedItem;
    }

    // A new doodle is not held to the join limits; one too large meets the
    // item size limit when its batch is applied.
    DoodlePayload doodle{size.width(), size.height(), strokesFor(size.width(), size.height()), target.id};
    return newDoodle(makeId(), target.center, BoardLogic::nextZ(board), author, now, std::move(doodle));
}

// Adds the runs to a free doodle and enlarges its rectangle to cover them. Gives nothing when the
// item is no doodle, the runs hold no points or a side would pass the limit.
std::optional<BoardItem> grow(const BoardItem &item, const std::vector<Run> &glassRuns, const QString &ink,
                              double width, Date now)
{
    const DoodlePayload *doodle = item.payload.doodle();
    if (!doodle)
        return std::nullopt;
    const InkGeometry::ItemFrame frame(item, now);
    std::vector<InkStroke> added;
    for (const Run &run : glassRuns) {
        std::vector<QPointF> localPoints;
        localPoints.reserve(run.points.size());
        for (const QPointF &p : run.points)
            localPoints.push_back(frame.toLocal(p));
        for (InkStroke &stroke : pieces(localPoints, ink, width))
            added.push_back(std::move(stroke));
    }
    const auto extent = InkGeometry::bounds(added);
    if (!extent)
        return std::nullopt;
    // The old rectangle is part of the new one, so old ink keeps its place.
    const QRectF united = unite(QRectF(0, 0, doodle->width, doodle->height), framed(*extent));
    // Written as a negated <= so that a size that is not a number is refused as well.
    if (!(united.width() <= BoardSpec::maxDoodleSide) || !(united.height() <= BoardSpec::maxDoodleSide))
        return std::nullopt;

    BoardItem grown = item;
    DoodlePayload &payload = *grown.payload.doodle();
    payload.strokes.insert(payload.strokes.end(), added.begin(), added.end());
    // Old and new strokes move together to the new top-left corner. If the rectangle grows from 0
    // to -20 on the left, every x gains 20.
    shift(payload.strokes, united.topLeft());
    payload.width = united.width();
    payload.height = united.height();
    // The frame still describes the doodle before it grew, which is what united is measured in. A
    // 100 by 100 doodle grown by 20 on the left has its new centre at local (40, 50), and mapping
    // that to the board offsets the shift above, so old ink stays put even when the doodle is
    // turned.
    grown.center = frame.toBoard(united.center());
    grown.updatedAt = now;
    return grown;
}

std::optional<BoardItem> drawOnGlass(const std::vector<Run> &glassRuns, const QString &ink, double width,
                                     const Board &board, PartnerID author, Date now, const IdMaker &makeId)
{
    const auto all = InkGeometry::boundingBox(joined(glassRuns));
    if (!all)
        return std::nullopt;
    // Half the stroke's width plus a small margin: a width of 4 grows the box by 5 on each side.
    const QRectF reach = grownBy(*all, width / 2 + 3);

    std::vector<const BoardItem *> candidates;
    for (const BoardItem &item : board.items) {
        const DoodlePayload *doodle = item.payload.doodle();
        if (doodle && !doodle->on && item.author == author &&
            meet(grownBy(boardBox(item, now), joinDistance), reach))
            candidates.push_back(&item);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const BoardItem *a, const BoardItem *b) { return a->z > b->z; });
    // Only the topmost nearby doodle is tried, so the choice never depends on
    // what lies further down.
    if (!candidates.empty()) {
        // A doodle that cannot grow, or grows past what fits allows, leads to a new one below.
        if (auto grown = grow(*candidates.front(), glassRuns, ink, width, now); grown && fits(*grown))
            return grown;
    }

    // Board points are used directly, unlike in grow, because the new doodle has no turn or scale.
    std::vector<InkStroke> strokes;
    for (const Run &run : glassRuns) {
        for (InkStroke &stroke : pieces(run.points, ink, width))
            strokes.push_back(std::move(stroke));
    }
    const auto extent = InkGeometry::bounds(strokes);
    if (!extent)
        return std::nullopt;
    const QRectF frame = framed(*extent);
    shift(strokes, frame.topLeft());
    DoodlePayload doodle{frame.width(), frame.height(), std::move(strokes), std::nullopt};
    // Subtracting the frame's corner and centring the item on the frame cancel out: in a frame of
    // 40 by 30 at (100, 200), board point (110, 210) is stored as (10, 10) and the centre is (120,
    // 215).
    return newDoodle(makeId(), frame.center(), BoardLogic::nextZ(board), author, now, std::move(doodle));
}

std::vector<BoardItem> place(const std::vector<QPointF> &points, const QString &ink, double width,
                             const Board &board, PartnerID author, Date now, const SurfaceTest &surface,
                             const IdMaker &makeId)
{
    if (points.empty())
        return {};
    Changes changes{board, {}, {}};

    std::vector<Run> itemRuns;
    std::vector<Run> glassRuns;
    // The first point decides for the whole line. One that starts off any drawable item stays on
    // the board throughout, even where it later crosses a note.
    const std::optional<BoardItem> onto = target(points.front(), board, surface, now);
    if (!onto) {
        glassRuns.push_back(Run{false, points});
    } else {
        std::vector<std::pair<const BoardItem *, InkGeometry::ItemFrame>> above;
        for (const BoardItem &item : board.items) {
            // Kinds that cannot be drawn on are included, since they still cover the target.
            // Frames are worked out once here because isOn tests them for every filled-in point.
            if (item.z > onto->z && !passedOver(item))
                above.emplace_back(&item, InkGeometry::ItemFrame(item, now));
        }
        const InkGeometry::ItemFrame targetFrame(*onto, now);
        const auto isOn = [&](QPointF p) {
            if (!lands(p, *onto, targetFrame, surface))
                return false;
            return std::none_of(above.begin(), above.end(), [&](const auto &over) {
                return lands(p, *over.first, over.second, surface);
            });
        };
        // Filling in comes first so that a fast line with points far apart is cut close to the
        // item's edge and does not jump over a narrow item.
        for (Run &run : split(InkGeometry::densify(points, densifyStep), isOn))
            (run.on ? itemRuns : glassRuns).push_back(std::move(run));
    }

    // Must be kept before the next step, which reads the working board: its nextZ then takes
    // account of a doodle just made here.
    if (!itemRuns.empty())
        changes.keep(drawOn(*onto, itemRuns, ink, width, changes.working, author, now, makeId));
    if (!glassRuns.empty()) {
        if (auto glass = drawOnGlass(glassRuns, ink, width, changes.working, author, now, makeId))
            changes.keep(*glass);
    }

    std::vector<BoardItem> result;
    result.reserve(changes.order.size());
    for (const QUuid &id : changes.order)
        result.push_back(changes.byId.value(id));
    return result;
}

} // namespace quillet::InkPlacement
