#pragma once

#include "core/model/board_item.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <vector>

namespace quillet {

// Where one strip of tape sits on an item: its centre as fractions of the
// item's width and height from the top left, its angle in degrees and its
// length in points.
struct TapePlacement {
    QPointF at;
    double angle = 0;
    double length = 0;
    bool operator==(const TapePlacement &) const = default;
};

// The tapes that hold items to the glass, varied per item by a stable seed.
namespace ItemMount {
std::vector<TapePlacement> placements(const BoardItem &item);
// One tape style for all tapes of an item: "pin1", "pin2" or "pin3".
QString style(const QUuid &id);
// The tear seed of the tape at `index` (0 for the first).
std::uint64_t tapeSeed(const QUuid &id, int index);
} // namespace ItemMount

} // namespace quillet
