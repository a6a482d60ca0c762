#pragma once

#include "app/composers/live_line.h"
#include "core/geometry/canvas_transform.h"
#include "core/model/board.h"
#include "core/support/clock.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quillet {

class PenHands;

// Laid over the editor's board while a tool is in hand: a marker drag becomes
// a smoothed line drawn live and handed on in board points when the drag
// ends (onLine); an eraser drag gathers the strokes it passes over in the
// pen's erasing set and hands the set on at its end (onRub), even when empty.
// The pointer is a disc of the nib or eraser at the board's zoom.
class DrawingLayer : public QWidget {
    Q_OBJECT
public:
    using LineHandler = std::function<void(const std::vector<QPointF> &)>;
    using RubHandler = std::function<void(const QSet<InkRef> &)>;

    DrawingLayer(PenHands *pen, const Clock &clock = SystemClock::shared(), QWidget *parent = nullptr);

    void setTransform(const CanvasTransform &transform);
    void setBoard(Board board);
    void setOnLine(LineHandler handler) { m_onLine = std::move(handler); }
    void setOnRub(RubHandler handler) { m_onRub = std::move(handler); }

    const LiveLine &liveLine() const { return m_line; }

    // The pointer's disc: 24 × zoom for the eraser (not clamped), the nib ×
    // zoom clamped to 5 … 44 for the marker.
    static double discDiameter(const PenHands &pen, double zoom);
    // The pointer image at twice the pixel density: a disc of the ink (or a
    // faint white for the eraser), a white outline and a dark hairline ring.
    static QImage cursorImage(const PenHands &pen, double zoom);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointF boardPoint(QPointF viewPoint) const;
    void change(QPointF viewPoint);
    void end(QPointF viewPoint);
    void refreshPointer();

    QPointer<PenHands> m_pen;
    const Clock &m_clock;
    CanvasTransform m_transform;
    Board m_board;
    LineHandler m_onLine;
    RubHandler m_onRub;
    LiveLine m_line;
    bool m_dragging = false;
};

} // namespace quillet
