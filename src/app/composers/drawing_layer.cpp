/*
 * Turns left-button drags over the board into marker lines or eraser passes, and shows the tool as
 * a cursor. Press and move events go through change(), the release through end(), which also hands
 * the result to a handler. Positions are converted to board points before they reach m_line, and
 * paintEvent converts them back, so a line under way keeps its place on the board when the
 * transform changes. The tool, ink and nib are read from the pen at each step rather than copied.
 */
#include "drawing_layer.h"

#include "widgets/items/ink_path.h"
#include "app/composers/pen_hands.h"
#include "design/gui_color.h"
#include "design/ink.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillet {

DrawingLayer::DrawingLayer(PenHands *pen, const Clock &clock, QWidget *parent)
    : QWidget(parent), m_pen(pen), m_clock(clock)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, move events arrive only while a button is held.
    setMouseTracking(false);
    connect(pen, &PenHands::toolChanged, this, &DrawingLayer::refreshPointer);
    connect(pen, &PenHands::inkChanged, this, &DrawingLayer::refreshPointer);
    connect(pen, &PenHands::nibChanged, this, &DrawingLayer::refreshPointer);
    refreshPointer();
}

void DrawingLayer::setTransform(const CanvasTransform &transform)
{
    if (m_transform == transform)
        return;
    m_transform = transform;
    // The cursor's size depends on the scale, so it is made anew with each new transform.
    refreshPointer();
    update();
}

void DrawingLayer::setBoard(Board board)
{
    m_board = std::move(board);
}

// For the marker, a nib of 10 at zoom 2 gives 20, while 30 at zoom 2 would be 60 and is held to
// 44. Having no tool in hand is treated like the marker.
double DrawingLayer::discDiameter(const PenHands &pen, double zoom)
{
    if (pen.tool() == PenTool::eraser)
        return 2 * DS::Ink::eraserRadius * zoom;
    return std::clamp(pen.nib() * zoom, 5.0, 44.0);
}

QImage DrawingLayer::cursorImage(const PenHands &pen, double zoom)
{
    const double diameter = discDiameter(pen, zoom);
    // Tested before the cast below, because turning NaN or infinity into an int is undefined.
    if (!std::isfinite(diameter) || diameter < 0)
        return {};
    // The extra 6 leaves 3 on each side for the outline and ring: a disc of 20 gets a side of 26,
    // so the image is 52 pixels across.
    const int side = int(std::ceil(6 + diameter));
    QImage image(2 * side, 2 * side, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Set before the painter opens, so that the drawing below is in logical units, not in image
    // pixels.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double corner = (side - diameter) / 2;
    const QRectF disc(corner, corner, diameter, diameter);
    const QColor fill =
        pen.tool() == PenTool::eraser ? QColor::fromRgbF(1, 1, 1, 0.18) : toQColor(DS::Ink::color(pen.ink()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95), 1.5));
    painter.drawEllipse(disc);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.35), 0.6));
    painter.drawEllipse(disc.adjusted(-1.2, -1.2, 1.2, 1.2));
    return image;
}

// Runs for each change of tool, ink, nib or transform. The update at its end matters too, since a
// line being drawn takes its colour and width from the pen.
void DrawingLayer::refreshPointer()
{
    if (!m_pen)
        return;
    setAccessibleName(m_pen->tool() == PenTool::eraser ? QStringLiteral("the window, to rub out")
                                                       : QStringLiteral("the window, to draw on"));
    const QImage image = cursorImage(*m_pen, m_transform.scale());
    if (image.isNull())
        unsetCursor();
    else
        setCursor(QCursor(QPixmap::fromImage(image))); // the hot spot defaults to the centre
    update();
}

QPointF DrawingLayer::boardPoint(QPointF viewPoint) const
{
    return m_transform.virtualPoint(viewPoint);
}

void DrawingLayer::change(QPointF viewPoint)
{
    if (!m_pen || !m_pen->tool())
        return;
    const QPointF point = boardPoint(viewPoint);
    if (*m_pen->tool() == PenTool::eraser) {
        // No repaint is asked for here, as paintEvent draws nothing for the eraser.
        m_line.rub(point, m_board, m_clock.now(), *m_pen);
    } else {
        m_line.follow(point);
        update();
    }
}

// The release point is fed in before the stroke is closed, so the drag reaches right to where the
// button came up. The handler is called last, after m_line has been told that the stroke is over.
void DrawingLayer::end(QPointF viewPoint)
{
    if (!m_pen || !m_pen->tool())
        return;
    const QPointF point = boardPoint(viewPoint);
    if (*m_pen->tool() == PenTool::eraser) {
        m_line.rub(point, m_board, m_clock.now(), *m_pen);
        m_line.endRub();
        if (m_onRub)
            m_onRub(m_pen->erasing());
        return;
    }
    m_line.follow(point);
    const std::vector<QPointF> line = m_line.finish();
    update();
    // An empty line is not handed on, unlike an empty erasing set.
    if (!line.empty() && m_onLine)
        m_onLine(line);
}

void DrawingLayer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    change(event->position());
}

void DrawingLayer::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        change(event->position());
}

void DrawingLayer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    // Cleared before end() calls a handler, so a move event that arrives while the handler runs is
    // not taken as part of the drag.
    m_dragging = false;
    end(event->position());
}

void DrawingLayer::paintEvent(QPaintEvent *)
{
    // No tool at all also differs from the marker, so this covers both that and the eraser.
    if (!m_pen || m_pen->tool() != PenTool::marker)
        return;
    std::vector<QPointF> points = m_line.drawn();
    if (points.empty())
        return;
    // Works on a local copy; the points in m_line must stay in board units.
    for (QPointF &point : points)
        point = m_transform.viewPoint(point);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The width follows the zoom without the limits put on the cursor, so the live line keeps its
    // proportion to the board.
    QPen ink(toQColor(DS::Ink::color(m_pen->ink())), m_pen->nib() * m_transform.scale(), Qt::SolidLine,
             Qt::RoundCap, Qt::RoundJoin);
    ink.setMiterLimit(10);
    painter.setPen(ink);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(InkPath::path(points));
}

} // namespace quillet
