/*
 * Smooths a pen stroke while it is drawn and gathers what an eraser stroke touches. Drawing goes
 * through follow for each point, drawn for the line so far, and finish to take it and reset;
 * erasing goes through rub, then endRub.
 */
#include "live_line.h"

#include "app/composers/pen_hands.h"
#include "design/ink.h"

#include <cmath>

namespace quillet {

void LiveLine::follow(QPointF point)
{
    if (m_eased.empty() || !m_tip) {
        m_eased = {point};
        m_tip = point;
        return;
    }
    const double distance = std::hypot(point.x() - m_tip->x(), point.y() - m_tip->y());
    // A distance that cannot be compared (NaN) is ignored like a short one.
    if (!(distance >= deadZone))
        return;
    // The new eased point moves from the last one towards the previous tip, so the line trails the
    // pen by a step. Points at x 0, 10 and 20, all past the dead zone, give eased 0, 0, 6.8 with
    // the tip at 20.
    const QPointF last = m_eased.back();
    // 1 − 0.32 in double precision, 0.6799999999999999, not the literal 0.68.
    const double pull = 1.0 - DS::Ink::streamline;
    m_eased.push_back(
        QPointF(last.x() + (m_tip->x() - last.x()) * pull, last.y() + (m_tip->y() - last.y()) * pull));
    m_tip = point;
}

std::vector<QPointF> LiveLine::drawn() const
{
    if (!m_tip || m_eased.empty())
        return {};
    if (m_eased.size() == 1 && m_eased.front().x() == m_tip->x() && m_eased.front().y() == m_tip->y())
        return {*m_tip};
    std::vector<QPointF> points = m_eased;
    // The raw tip is added so that the line reaches the pen.
    points.push_back(*m_tip);
    return points;
}

std::vector<QPointF> LiveLine::finish()
{
    std::vector<QPointF> points = drawn();
    m_eased.clear();
    m_tip.reset();
    return points;
}

void LiveLine::rub(QPointF point, const Board &board, Date at, PenHands &pen)
{
    // The board's lines are collected once, at the first point of a rub, and reused until endRub
    // clears them.
    if (!m_lastRub)
        m_lines = InkEraser::lines(board, at);
    // The first point has none before it, so it is tested as a segment of zero length.
    const QPointF from = m_lastRub.value_or(point);
    const QSet<InkRef> touched = InkEraser::touched(from, point, DS::Ink::eraserRadius, m_lines);
    m_lastRub = point;
    // The pen is told only when something new was touched; an empty set counts as contained.
    if (pen.erasing().contains(touched))
        return;
    pen.setErasing(pen.erasing() | touched);
}

void LiveLine::endRub()
{
    m_lastRub.reset();
    m_lines.clear();
}

} // namespace quillet
