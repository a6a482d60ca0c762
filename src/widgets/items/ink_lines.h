#pragma once

#include "core/model/ink_stroke.h"

#include <QSizeF>

#include <optional>
#include <set>
#include <span>
#include <vector>

class QPainter;

namespace quillet {

// A doodle's strokes drawn from its own canvas into a view of `size`, with
// the shade ink casts on the glass and the partial reveal of arriving ink.
struct InkLines {
    std::span<const InkStroke> strokes;
    QSizeF canvas;
    QSizeF size;
    bool onGlass = false;
    // Strokes not to draw (being wiped by the eraser).
    std::set<qsizetype> hidden;
    // Strokes below this index are always whole; from it on, `progress`
    // (0 … 1) of their total length shows, one stroke after another.
    qsizetype revealFrom = 0;
    double progress = 1;

    // For every stroke, how much of it to draw: nothing (skipped), or the
    // fraction of its length from its start (1 or more: whole). `lengths` are
    // the strokes' lengths plus one, so a single point still takes its turn;
    // hidden strokes count in the total but are never drawn.
    static std::vector<std::optional<double>> plan(const std::vector<double> &lengths,
                                                   const std::set<qsizetype> &hidden, qsizetype revealFrom,
                                                   double progress);

    // Canvas-to-view scale: a canvas width of 1 or less takes the view width
    // as its factor; a canvas height below 1 counts as 1.
    static QPointF scale(QSizeF canvas, QSizeF size);

    void paint(QPainter &painter) const;
};

} // namespace quillet
