#pragma once

#include "core/logic/ink_eraser.h"
#include "core/model/board.h"
#include "core/support/date.h"

#include <QPointF>
#include <QSet>

#include <optional>
#include <vector>

namespace quillet {

class PenHands;

// The line being drawn and the rub under way, in board points: the marker's
// raw points smoothed into samples that trail one raw point behind, and the
// eraser's steps tested against the board's strokes, gathered once per rub.
class LiveLine {
public:
    // Raw points closer than this to the last accepted one are dropped.
    static constexpr double deadZone = 0.4;

    // One raw marker point.
    void follow(QPointF point);
    // The line as drawn and handed on: the samples followed by the tip; a
    // single point for a click.
    std::vector<QPointF> drawn() const;
    // Hands the line over and forgets it.
    std::vector<QPointF> finish();

    // One eraser step to `point`. The first step of a rub lays out the
    // board's strokes; the pen's erasing set grows in one change, and only
    // when a stroke not yet in it is touched.
    void rub(QPointF point, const Board &board, Date at, PenHands &pen);
    // Ends the rub (the set stays on the pen for the host to take).
    void endRub();

    const std::vector<QPointF> &eased() const { return m_eased; }
    std::optional<QPointF> tip() const { return m_tip; }
    bool isRubbing() const { return m_lastRub.has_value(); }

private:
    std::vector<QPointF> m_eased;
    std::optional<QPointF> m_tip;
    std::optional<QPointF> m_lastRub;
    std::vector<InkLine> m_lines;
};

} // namespace quillet
