#pragma once

#include "core/model/board.h"
#include "core/model/board_item.h"
#include "core/model/ink_stroke.h"
#include "core/model/item_kind.h"
#include "core/model/partner_id.h"
#include "core/support/date.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quillet {

// Turns one finished marker stroke into the doodle items that carry it: the
// part on the item under the first point goes into a doodle on that item, the
// rest onto the glass. Ink joins a doodle the same person already has there
// where it can. Returns items to upsert; changes nothing itself.
namespace InkPlacement {

inline constexpr double joinDistance = 36;
inline constexpr double tolerance = 0.35;
inline constexpr double densifyStep = 2;

// Whether ink may land on `item` at a point of its local frame. The editor's
// refuses the clear parts of stickers.
using SurfaceTest = std::function<bool(const BoardItem &item, QPointF localPoint)>;
using IdMaker = std::function<QUuid()>;

// Accepts every point.
bool anySurface(const BoardItem &item, QPointF localPoint);
QUuid randomId();

struct Run {
    bool on = false;
    std::vector<QPointF> points;

    friend bool operator==(const Run &lhs, const Run &rhs);
};

// The doodle on an item (if any) comes before the glass doodle. `now` stamps
// the items and sizes carousels.
std::vector<BoardItem> place(const std::vector<QPointF> &points, const QString &ink, double width,
                             const Board &board, PartnerID author, Date now,
                             const SurfaceTest &surface = anySurface, const IdMaker &makeId = randomId);

// The item that ink at a board point goes onto, or nothing. Doodles and
// location windows are passed over; a now-playing record or carousel on top
// stops the search with nothing.
std::optional<BoardItem> target(QPointF point, const Board &board, const SurfaceTest &surface, Date at);

bool isDrawable(ItemKind kind);

// Runs of consecutive points with the same flag; neighbouring runs share the
// midpoint where the flag changes.
std::vector<Run> split(const std::vector<QPointF> &points, const std::function<bool(QPointF)> &isOn);

// The strokes that store a line: thinned, cut into pieces of at most 2000
// points that share their joints, every coordinate on the quarter point.
std::vector<InkStroke> pieces(const std::vector<QPointF> &points, const QString &ink, double width);

// Whether ink may still be joined to this doodle: within the stroke count and
// the byte budget.
bool fits(const BoardItem &item);

// The item's turned and scaled rectangle's bounding box on the board.
QRectF boardBox(const BoardItem &item, Date at);

// Internal steps of place, open for testing.
BoardItem drawOn(const BoardItem &target, const std::vector<Run> &itemRuns, const QString &ink, double width,
                 const Board &board, PartnerID author, Date now, const IdMaker &makeId);
std::optional<BoardItem> drawOnGlass(const std::vector<Run> &glassRuns, const QString &ink, double width,
                                     const Board &board, PartnerID author, Date now, const IdMaker &makeId);
std::optional<BoardItem> grow(const BoardItem &doodle, const std::vector<Run> &glassRuns, const QString &ink,
                              double width, Date now);
QRectF framed(const QRectF &rect);

} // namespace InkPlacement
} // namespace quillet
