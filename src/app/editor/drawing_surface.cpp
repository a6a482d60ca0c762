/*
 * Turns mouse drags over the board into marker strokes or rubbed-out ink. A press starts afresh,
 * moves gather canvas points or touched strokes, and the release hands the result to the editor.
 * The tool is asked for anew at each event, and points are kept in canvas coordinates, so painting
 * maps them back to the widget's current size.
 */
#include "drawing_surface.h"

#include "board_editor.h"
#include "core/geometry/virtual_canvas.h"
#include "design/gui_color.h"
#include "design/ink.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillet {

DrawingSurface::DrawingSurface(BoardEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
}

QPointF DrawingSurface::toCanvas(QPointF local) const
{
    return VirtualCanvas::aspectFit(QRectF(QPointF(0, 0), QSizeF(size()))).virtualPoint(local);
}

void DrawingSurface::paintEvent(QPaintEvent *)
{
    if (m_stroke.size() < 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const CanvasTransform fit = VirtualCanvas::aspectFit(QRectF(QPointF(0, 0), QSizeF(size())));
    QPainterPath path(fit.viewPoint(m_stroke.front()));
    for (size_t i = 1; i < m_stroke.size(); ++i)
        path.lineTo(fit.viewPoint(m_stroke[i]));
    painter.setPen(QPen(toQColor(DS::Ink::color(m_editor.ink())), fit.viewLength(m_editor.nib()),
                        Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

void DrawingSurface::mousePressEvent(QMouseEvent *event)
{
    m_stroke.clear();
    m_rubbed.clear();
    m_last = toCanvas(event->position());
    // The eraser's layout is taken once per press, and the moves that follow are tested against
    // it.
    if (m_editor.tool() == BoardEditor::Tool::eraser)
        m_layout = InkEraser::layout(m_editor.projected(), Date::now());
    else
        m_stroke.push_back(m_last);
}

void DrawingSurface::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF at = toCanvas(event->position());
    if (m_editor.tool() == BoardEditor::Tool::eraser) {
        // Empty when the press was made with another tool; the eraser then does nothing until the
        // next press.
        if (m_layout) {
            // Tests the whole segment since the last event, so a fast drag does not skip ink
            // between two positions.
            m_rubbed.unite(InkEraser::touched(m_last, at, eraserRadius, *m_layout));
            m_editor.setErasing(m_rubbed);
        }
    } else {
        m_stroke.push_back(at);
        update();
    }
    m_last = at;
}

void DrawingSurface::mouseReleaseEvent(QMouseEvent *)
{
    if (m_editor.tool() == BoardEditor::Tool::eraser) {
        const QSet<InkRef> rubbed = m_rubbed;
        m_rubbed.clear();
        m_layout.reset();
        m_editor.rub(rubbed);
        return;
    }
    const std::vector<QPointF> stroke = std::move(m_stroke);
    // A moved-from vector has no promised content, so it is cleared explicitly before the repaint.
    m_stroke.clear();
    update();
    // A click without a move leaves a single point and draws nothing.
    if (stroke.size() >= 2)
        m_editor.draw(stroke);
}

} // namespace quillet
