/*
 * Draws the marks around a board item and turns presses on the glass ones into signals. Setters
 * keep a size, a text or animation values and skip work when nothing changed; the paint methods
 * then read only that kept state and the design tokens. A setter that alters a bounding box
 * announces it before storing the new value, while one that alters only looks asks for a repaint.
 * The glass marks remember where a press began and report travel from there; they change no item
 * themselves.
 */
#include "item_chrome.h"

#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/oklab.h"
#include "design/tokens.h"

#include <QFontMetricsF>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace quillet {

namespace {

constexpr double haloOutset = 9;
constexpr double haloCorner = 8;
constexpr double haloLine = 2;
constexpr double haloOpacity = 0.38;

} // namespace

// --- halo

SelectionHaloItem::SelectionHaloItem(QGraphicsItem *parent) : QGraphicsItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    // Starts clear; nothing in this class raises the opacity, so the halo shows only once its
    // owner does.
    setOpacity(0);
}

void SelectionHaloItem::setFrame(QSizeF size)
{
    if (size == m_size)
        return;
    // Must come before m_size changes: the scene still has to find the item under its old bounds,
    // or its index goes stale.
    prepareGeometryChange();
    m_size = size;
}

QRectF SelectionHaloItem::boundingRect() const
{
    const double grow = haloOutset + haloLine;
    return QRectF(-m_size.width() / 2, -m_size.height() / 2, m_size.width(), m_size.height())
        .adjusted(-grow, -grow, grow, grow);
}

void SelectionHaloItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QRectF outline = QRectF(-m_size.width() / 2, -m_size.height() / 2, m_size.width(), m_size.height())
                               .adjusted(-haloOutset, -haloOutset, haloOutset, haloOutset);
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(toQColor(DS::thread.withAlpha(haloOpacity)), haloLine, Qt::SolidLine, Qt::FlatCap,
             Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // Stroked inside its edge.
    const QRectF inner = outline.adjusted(haloLine / 2, haloLine / 2, -haloLine / 2, -haloLine / 2);
    // The path runs 8 points outside the item, so the 2 point line covers 7 to 9. The radius loses
    // half the line too, which keeps the outer edge's corner at 8.
    painter->drawRoundedRect(inner, haloCorner - haloLine / 2, haloCorner - haloLine / 2);
}

// --- wax bead

WaxBeadItem::WaxBeadItem(QGraphicsItem *parent) : QGraphicsItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void WaxBeadItem::setFrame(QSizeF size)
{
    if (size == m_size)
        return;
    prepareGeometryChange();
    m_size = size;
}

void WaxBeadItem::setValues(double melt, double label)
{
    if (melt == m_melt && label == m_label)
        return;
    m_melt = melt;
    m_label = label;
    // A bead that has all but melted away is hidden, so the scene stops painting it. The bounds
    // depend on neither value, so a plain update is enough here.
    setVisible(melt > 0.001);
    update();
}

QPointF WaxBeadItem::dotCentre() const
{
    return QPointF(m_size.width() / 2 + DS::Wax::dotOffset, -m_size.height() / 2 - DS::Wax::dotOffset);
}

QRectF WaxBeadItem::boundingRect() const
{
    const QPointF c = dotCentre();
    // The dot with its shadow, and the label above and to the left of it.
    return QRectF(c.x() - 70, c.y() - 40, 80, 52);
}

void WaxBeadItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const double d = DS::Wax::dotDiameter;
    // At melt 0.5 the dot sits 2 points low, at half opacity and 0.65 of its size; at 1 it is in
    // place, opaque and full size.
    const QPointF centre = dotCentre() + QPointF(0, 4 * (1 - m_melt));
    painter->save();
    // Multiplied into the painter's opacity rather than replacing it, so a fade already set on the
    // item or its parents still counts.
    painter->setOpacity(painter->opacity() * m_melt);
    painter->translate(centre);
    const double s = 0.3 + 0.7 * m_melt;
    painter->scale(s, s);
    // Its soft shadow, then the dot lit from a little up and left.
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, int(0.16 * 255)));
    painter->drawEllipse(QPointF(0, 0.5), d / 2 + 0.4, d / 2 + 0.4);
    // The light's centre is a tenth of the diameter up and left of the dot's. Stops are fractions
    // of the radius, so 0.5 / 6.82 keeps the lighter colour flat for the first half point before
    // it darkens.
    QRadialGradient gradient(QPointF(-d / 2 + 0.4 * d, -d / 2 + 0.4 * d), 6.82);
    gradient.setColorAt(0.5 / 6.82, toQColor(mixPerceptual(DS::Wax::dotColor, Rgba::black(), 0.06)));
    gradient.setColorAt(1, toQColor(mixPerceptual(DS::Wax::dotColor, Rgba::black(), 0.26)));
    painter->setBrush(gradient);
    painter->drawEllipse(QPointF(0, 0), d / 2, d / 2);
    painter->restore();
    if (m_label > 0.001 && m_melt > 0.001) {
        painter->save();
        // The label fades with the bead as well as with its own value: half of each gives a
        // quarter opacity.
        painter->setOpacity(painter->opacity() * m_label * m_melt);
        const QFont font = DS::body(12);
        painter->setFont(font);
        painter->setPen(toQColor(DS::inkMuted));
        const QString text = QObject::tr("unsent");
        const QFontMetricsF metrics(font);
        // The measured width is taken off the right edge, so a longer translation grows to the
        // left and that edge stays put.
        const double width = metrics.horizontalAdvance(text);
        // Its top-right corner 2 left of and 15 above the bead's top-right.
        const QPointF beadTopRight = dotCentre() + QPointF(d / 2, -d / 2);
        const QRectF box(beadTopRight.x() - 2 - width, beadTopRight.y() - 15, width, metrics.height());
        painter->drawText(box, Qt::AlignRight | Qt::AlignTop, text);
        painter->restore();
    }
}

// --- delete mark and scale grip

GlassMarkItem::GlassMarkItem(Glyph glyph, QGraphicsItem *parent) : QGraphicsObject(parent), m_glyph(glyph)
{
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setToolTip(glyph == Glyph::cross ? QObject::tr("take it down")
                                     : QObject::tr("make it bigger or smaller"));
}

QRectF GlassMarkItem::boundingRect() const
{
    // Leaves room for the hovered size, 1.08 times the resting one, and 8 points more. Hovering
    // therefore needs only a repaint, not a geometry change.
    const double r = DS::Delete::diameter / 2 * 1.08 + 8;
    return QRectF(-r, -r, 2 * r, 2 * r);
}

QPainterPath GlassMarkItem::shape() const
{
    QPainterPath circle;
    // The resting radius even while hovered: the area that takes the pointer does not change as
    // the mark grows.
    const double r = DS::Delete::diameter / 2;
    circle.addEllipse(QPointF(0, 0), r, r);
    return circle;
}

void GlassMarkItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const double grow = m_hovering ? 1.08 : 1.0;
    painter->scale(grow, grow);
    const double r = DS::Delete::diameter / 2;
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), r, r);
    GlassSurface::paint(*painter, circle,
                        m_hovering ? GlassRole::prominent(DS::thread.withAlpha(0.85)) : GlassRole::regular());
    const QColor ink = m_hovering ? QColor(Qt::white) : toQColor(DS::Glass::ink.withAlpha(0.75));
    const double g = DS::Delete::glyph / 2;
    painter->setPen(QPen(ink, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (m_glyph == Glyph::cross) {
        painter->drawLine(QPointF(-g * 0.8, -g * 0.8), QPointF(g * 0.8, g * 0.8));
        painter->drawLine(QPointF(g * 0.8, -g * 0.8), QPointF(-g * 0.8, g * 0.8));
    } else {
        const double a = g * 0.95;
        const double head = g * 0.5;
        // The shaft runs from top left to bottom right, and the sides of its heads run level and
        // upright, so each tip is a right angle.
        painter->drawLine(QPointF(-a, -a), QPointF(a, a));
        painter->drawPolyline(QPolygonF{QPointF(-a + head, -a), QPointF(-a, -a), QPointF(-a, -a + head)});
        painter->drawPolyline(QPolygonF{QPointF(a - head, a), QPointF(a, a), QPointF(a, a - head)});
    }
}

void GlassMarkItem::hoverEnterEvent(QGraphicsSceneHoverEvent *)
{
    m_hovering = true;
    update();
}

void GlassMarkItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    m_hovering = false;
    update();
}

void GlassMarkItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Kept in screen coordinates, which hold still when the layer moves or scales this mark during
    // the drag; the item's own would shift under the pointer.
    m_pressAt = event->screenPos();
    // Accepting makes the mark the mouse grabber, so moves and the release arrive even after the
    // pointer leaves the circle.
    event->accept();
}

void GlassMarkItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    const QPointF travel = event->screenPos() - m_pressAt;
    // This is the total since the press, not a step since the last move: from (100, 100) to (130,
    // 120) it is 30 × 20. Receivers must not add the values up.
    emit dragged(QSizeF(travel.x(), travel.y()));
}

void GlassMarkItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    const QPointF travel = event->screenPos() - m_pressAt;
    emit released(QSizeF(travel.x(), travel.y()));
    // Sent after released, and judged only by where the button comes up: a drag that ends inside
    // the circle also counts as a click.
    if (shape().contains(event->pos()))
        emit clicked();
}

// --- expiry line

ExpiryLineItem::ExpiryLineItem(QGraphicsItem *parent) : QGraphicsItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void ExpiryLineItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    prepareGeometryChange();
    m_text = text;
    // Must be the same font that paint uses, as the box measured here is both the bounds and the
    // rectangle the text is centred in.
    const QFontMetricsF metrics(DS::body(12));
    const double width = metrics.horizontalAdvance(text) + 2;
    // Its top centre is the item's origin: the layer places and scales it.
    m_box = QRectF(-width / 2, 0, width, metrics.height());
}

QRectF ExpiryLineItem::boundingRect() const
{
    return m_box;
}

void ExpiryLineItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setFont(DS::body(12));
    painter->setPen(toQColor(DS::inkMuted));
    painter->drawText(m_box, Qt::AlignCenter | Qt::TextDontClip, m_text);
}

// --- hearts

HeartSprayItem::HeartSprayItem(QGraphicsItem *parent) : QGraphicsItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setVisible(false);
}

void HeartSprayItem::setAge(double seconds)
{
    const bool live = seconds >= 0 && seconds < lifetime;
    setVisible(live);
    // The age starts at the lifetime, which is never live, so the first live age always differs
    // and repaints. Outside the range the last age stays, unseen.
    if (live && seconds != m_age) {
        m_age = seconds;
        update();
    }
}

QRectF HeartSprayItem::boundingRect() const
{
    return QRectF(-90, -150, 180, 170);
}

void HeartSprayItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const double progress = m_age / lifetime;
    constexpr int count = 7;
    for (int i = 0; i < count; ++i) {
        // A fixed fan of directions and sizes: the spray looks the same each time.
        const double angle = (-70 + 140.0 * i / (count - 1)) * M_PI / 180;
        // In effect the distance covered over the whole life: 70, 120, 170, 95, 145, 70 and 120
        // points, uneven so that the hearts do not form an arc.
        const double speed = 70 + 25 * ((i * 37) % 5);
        // Fast at first, then slowing: half way through its life a heart has gone three quarters
        // of its distance.
        const double distance = speed * (1 - std::pow(1 - progress, 2));
        // Angle 0 points straight up, and the last term lets the heart sink. The middle one at
        // half its life is 71.25 up less 7.5, so at y = -63.75.
        const QPointF at(std::sin(angle) * distance, -std::cos(angle) * distance + 30 * progress * progress);
        const double size = 7 + (i % 3) * 2.5;
        painter->save();
        painter->translate(at);
        painter->setOpacity(painter->opacity() * (1 - progress));
        painter->setBrush(toQColor(DS::thread));
        QPainterPath heart;
        const double h = size / 2;
        // From the bottom tip up the left side to the notch, then down the mirrored right side to
        // where it began.
        heart.moveTo(0, h * 0.9);
        heart.cubicTo(-h * 1.6, -h * 0.2, -h * 0.6, -h * 1.3, 0, -h * 0.45);
        heart.cubicTo(h * 0.6, -h * 1.3, h * 1.6, -h * 0.2, 0, h * 0.9);
        painter->drawPath(heart);
        painter->restore();
    }
}

} // namespace quillet
