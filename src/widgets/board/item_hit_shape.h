#pragma once

#include "core/model/board_item.h"

#include <QPainterPath>

#include <vector>

namespace quillet {

// The area of an item that answers the pointer, in item points with the
// origin at the item's top-left corner. `grow` is 13.2 view points in item
// units. Any item but a doodle: its rectangle grown by `grow`. A doodle: only
// its strokes, each widened by 9 points either side, and a square of half-side
// `grow` on its top-left corner (where the delete mark sits), so clicks in its
// empty parts reach the items below. The parts are kept apart: stroked
// outlines of different turning would cancel out in one winding path.
struct ItemHitShape {
    std::vector<QPainterPath> parts;

    static ItemHitShape of(const BoardItem &item, QSizeF size, double grow);

    bool contains(QPointF point) const;
    QRectF bounds() const;
    QPainterPath path() const;
};

} // namespace quillet
