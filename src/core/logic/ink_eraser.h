#pragma once

#include "core/model/board.h"
#include "core/model/board_item.h"
#include "core/support/date.h"

#include <QPointF>
#include <QSet>
#include <QUuid>

#include <vector>

namespace quillet {

// One stroke of a doodle laid out on the board.
struct InkLine {
    QUuid doodle;
    qint64 index = 0; // position in the doodle's strokes
    std::vector<QPointF> points;
    double width = 0; // in board points

    friend bool operator==(const InkLine &lhs, const InkLine &rhs);
};

// One drawn stroke: its doodle item and its position among that doodle's
// strokes.
struct InkRef {
    QUuid doodle;
    qint64 index = 0;

    friend bool operator==(const InkRef &, const InkRef &) = default;
};

size_t qHash(const InkRef &ref, size_t seed);

// The logic of the eraser: lay every stroke of a board out once, test each
// movement of the eraser against them, and take the touched strokes out of
// their doodles at the end of the rub.
namespace InkEraser {

struct Erased {
    std::vector<BoardItem> kept;    // still hold strokes: to upsert
    std::vector<BoardItem> emptied; // left without strokes, as on the board: to delete

    friend bool operator==(const Erased &, const Erased &) = default;
};

// Doodles in board order, strokes in their order. A doodle on an item follows
// that item; one whose item has gone gives no lines. `at` sizes carousels.
std::vector<InkLine> lines(const Board &board, Date at);

// The lines an eraser of `radius` touches moving from `from` to `to`.
QSet<InkRef> touched(QPointF from, QPointF to, double radius, const std::vector<InkLine> &lines);

// Both lists sorted by the ids' text. References that name no doodle, no
// stroke, or an item that is not a doodle change nothing.
Erased erasing(const QSet<InkRef> &refs, const Board &board, Date at);

} // namespace InkEraser
} // namespace quillet
