/*
 * Two flags drive two animated values: setPresent moves the shown one and setNear the open one,
 * and each leaves early when its flag already has that value. paintEvent reads both values through
 * drawnScale, drawnOpacity and drawnOpenness, so size, fade, tint and lid angle always come from
 * the same motion. The accessible element follows the flag and not the animation, so it turns
 * hidden as soon as the well starts to fade.
 */
#include "trash_well.h"

#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/tokens.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace quillet {

namespace {
// The lid's swing, the tint and the grown scale follow the pointer's nearness.
constexpr Spring nearSpring{0.26, 0.7};
} // namespace

TrashWell::TrashWell(QWidget *parent, AnimationDriver *driver)
    : QWidget(parent), m_motion(*this, driver ? *driver : AnimationDriver::shared())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("trash"));
    setFixedSize(120, 64);
    adoptAccessible(this);
}

AccessibleElement TrashWell::accessibleElement() const
{
    AccessibleElement element;
    // A place to let go of an item, not a control of its own: no action.
    element.role = QAccessible::Graphic;
    element.name = QStringLiteral("trash");
    element.hidden = !m_present;
    return element;
}

void TrashWell::setPresent(bool present)
{
    if (m_present == present)
        return;
    // Stored before the announcement, because accessibleElement derives its hidden state from this
    // flag.
    m_present = present;
    announceAccessible(this);
    m_motion.animate(m_shown, present ? 1 : 0, DS::Motion::chromePop);
}

void TrashWell::setNear(bool near)
{
    if (m_near == near)
        return;
    // paintEvent picks the glass by this flag, so the glass switches at once while the tint and
    // the lid catch up with the spring.
    m_near = near;
    m_motion.animate(m_open, near ? 1 : 0, nearSpring);
}

QPainterPath TrashWell::lid(const QRectF &r, double openness)
{
    // All points are fractions of the rectangle. In the 22 by 20 one that paintEvent passes, the
    // lid's line lies 3.6 below the top and the bin's walls start at 6.8, which leaves a gap
    // between them.
    const double w = r.width(), h = r.height();
    QPainterPath bin;
    bin.moveTo(r.left() + 0.16 * w, r.top() + 0.34 * h);
    bin.lineTo(r.left() + 0.26 * w, r.bottom());
    bin.lineTo(r.right() - 0.26 * w, r.bottom());
    bin.lineTo(r.right() - 0.16 * w, r.top() + 0.34 * h);
    const double yL = r.top() + 0.18 * h;
    QPainterPath top;
    top.moveTo(r.left() + 0.08 * w, yL);
    top.lineTo(r.right() - 0.08 * w, yL);
    top.moveTo(r.center().x() - 0.12 * w, yL);
    top.lineTo(r.center().x() - 0.12 * w, r.top() + 0.04 * h);
    top.lineTo(r.center().x() + 0.12 * w, r.top() + 0.04 * h);
    top.lineTo(r.center().x() + 0.12 * w, yL);
    const QPointF pivot(r.left() + 0.08 * w, yL);
    QTransform turn;
    // The last call applies to the points first: the pivot goes to the origin, the lid turns, and
    // the pivot goes back. As y grows downwards, the negative angle lifts the right end.
    turn.translate(pivot.x(), pivot.y());
    turn.rotate(-DS::Well::lidOpenDegrees * openness);
    turn.translate(-pivot.x(), -pivot.y());
    bin.addPath(turn.map(top));
    return bin;
}

double TrashWell::drawnScale() const
{
    // 0.6 hidden; 1 present, growing to 1.1 near.
    const double shown = m_motion.value(m_shown);
    const double present = 1 + (DS::Well::nearScale - 1) * m_motion.value(m_open);
    // With shown at 0.5 the scale is 0.8 away from the pointer. Neither value is clamped, so a
    // spring that runs past its end also shows in the size.
    return 0.6 + (present - 0.6) * shown;
}

double TrashWell::drawnOpacity() const
{
    return std::clamp(m_motion.value(m_shown), 0.0, 1.0);
}

double TrashWell::drawnOpenness() const
{
    return m_motion.value(m_open);
}

void TrashWell::paintEvent(QPaintEvent *)
{
    const double opacity = drawnOpacity();
    if (opacity <= 0.001)
        return; // transparent at rest
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    const double scale = drawnScale();
    // Clamped for the tint's opacity and the ink mix, which need 0 to 1; the lid below takes the
    // raw value and may swing past its end.
    const double open = std::clamp(drawnOpenness(), 0.0, 1.0);
    const double d = DS::Well::diameter;
    // Placed from the left edge with a gap of 4, so the circle's position doesn't depend on the
    // widget's width.
    const QPointF centre(d / 2 + 4, height() / 2.0);
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    const QRectF circle(centre.x() - d / 2, centre.y() - d / 2, d, d);
    QPainterPath shape;
    shape.addEllipse(circle);
    if (m_near)
        m_nearGlass.paint(painter, shape, GlassRole::prominent(DS::thread.withAlpha(0.8)), 1);
    else
        m_glass.paint(painter, shape, GlassRole::regular(), 0);
    // Over a light board the glass alone barely reads: give it its tint and a
    // rim so the well shows where to let go. The tint fades in with the lid.
    if (open > 0) {
        // setOpacity replaces the value instead of multiplying it, so the well's own fade is
        // multiplied in by hand: 0.5 shown and 0.5 open give 0.25.
        painter.save();
        painter.setOpacity(opacity * open);
        painter.fillPath(shape, toQColor(DS::thread.withAlpha(0.8)));
        painter.restore();
    }
    painter.setPen(QPen(toQColor(DS::Shell::wellShadow), 1));
    painter.drawEllipse(circle);
    QColor rest = toQColor(DS::Glass::ink);
    rest.setAlphaF(0.6);
    const QColor ink = mixPerceptual(rest, QColor(Qt::white), open);
    painter.setPen(QPen(ink, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(lid(QRectF(centre.x() - 11, centre.y() - 10, 22, 20), drawnOpenness()));
}

} // namespace quillet
