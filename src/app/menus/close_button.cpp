/*
 * Draws a round close button of fixed size and narrows its clickable area to the same circle that
 * it paints.
 */
#include "close_button.h"

#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace quillet {

CloseButton::CloseButton(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("close"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

// Compares squared distances from the exact middle (15, 15) with the squared radius, 225. A click
// at the corner (0, 0) gives 225 + 225 = 450 and is refused.
bool CloseButton::hitButton(const QPoint &position) const
{
    const QPointF offset = QPointF(position) - QRectF(rect()).center();
    return offset.x() * offset.x() + offset.y() * offset.y() <= diameter * diameter / 4.0;
}

void CloseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    GlassSurface::paint(painter, circle, GlassRole::regular());
    // An × 12 points across, semibold strokes, ink at 0.7 (a touch darker while pressed).
    QColor ink = toQColor(DS::Glass::ink);
    ink.setAlphaF(isDown() ? 0.9 : 0.7);
    painter.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre = QRectF(rect()).center();
    // The strokes run from 10.5 to 19.5 on both axes, and the round caps add 0.9 at each end, so
    // the mark spans 10.8.
    const double half = 4.5; // the glyph's strokes inside its 12-point box
    painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    painter.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

} // namespace quillet
