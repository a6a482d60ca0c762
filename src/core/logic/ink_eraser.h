#pragma once

#include "core/model/board.h"
#include "core/model/board_item.h"
#include "core/support/date.h"

#include <QPointF>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <span>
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

// Every stroke of a board laid out on it at once: the points of all lines in
// one buffer, and for each line its place in that buffer and the box around
// its points, so that a movement of the eraser far from a line skips it whole.
class InkLayout {
public:
    struct Line {
        QUuid doodle;
        qint64 index = 0; // position in the doodle's strokes
        double width = 0; // in board points
        size_t first = 0; // of its points in the buffer
        size_t count = 0;
        double left = 0, top = 0, right = 0, bottom = 0; // box of the points
    };

    // Empty, with room for so many lines and points. (No default constructor:
    // a bare {} stays a list of owned lines.)
    InkLayout(size_t lines, size_t points);
    // The same lines, laid out from owned ones.
    explicit InkLayout(const std::vector<InkLine> &lines);

    const std::vector<Line> &lines() const { return m_lines; }
    std::span<const QPointF> points(const Line &line) const
    {
        return {m_points.data() + line.first, line.count};
    }
    // Owned copies of the lines, in order.
    std::vector<InkLine> toLines() const;

    // For the eraser's own layout: points of a new line are pushed, then it is closed.
    void addPoint(QPointF point)
    {
        if (m_points.size() == m_lineStart) {
            m_box = {point.x(), point.y(), point.x(), point.y()};
        } else {
            m_box.left = std::min(m_box.left, point.x()), m_box.right = std::max(m_box.right, point.x());
            m_box.top = std::min(m_box.top, point.y()), m_box.bottom = std::max(m_box.bottom, point.y());
        }
        m_points.push_back(point);
    }
    void closeLine(const QUuid &doodle, qint64 index, double width);

private:
    struct Box {
        double left = 0, top = 0, right = 0, bottom = 0;
    };

    std::vector<Line> m_lines;
    std::vector<QPointF> m_points;
    size_t m_lineStart = 0; // first point of the line being laid out
    Box m_box;              // of its points so far
};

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
InkLayout layout(const Board &board, Date at);
// The same lines as owned copies.
std::vector<InkLine> lines(const Board &board, Date at);

// The lines an eraser of `radius` touches moving from `from` to `to`.
QSet<InkRef> touched(QPointF from, QPointF to, double radius, const InkLayout &layout);
QSet<InkRef> touched(QPointF from, QPointF to, double radius, const std::vector<InkLine> &lines);

// Both lists sorted by the ids' text. References that name no doodle, no
// stroke, or an item that is not a doodle change nothing.
Erased erasing(const QSet<InkRef> &refs, const Board &board, Date at);

} // namespace InkEraser
} // namespace quillet
