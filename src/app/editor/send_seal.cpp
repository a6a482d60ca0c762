/*
 * Draws a wax seal button that carries a count of staged things and runs an action when pressed.
 * setCount(), setQueued() and send() change the state and start animated values, from which
 * paintEvent() derives the scale, turn, shake, ring and badge. A press runs the action at once;
 * the timed steps after it only move the picture. At a count of zero the seal shrinks away, lets
 * the mouse through and ignores send().
 */
#include "send_seal.h"

#include "design/fonts.h"
#include "design/glass_surface.h"
#include "design/gui_color.h"
#include "design/tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {
constexpr Spring pressSpring{0.22, 0.55};
constexpr Spring stampSpring{0.28, 0.5};
// A shake of about the strength of a firm "no": three swings dying away.
constexpr Ease shakeEase{EaseCurve::linear, 0.5};
// Full sine cycles in one shake; the next constant bounds how far shakeOffset() swings to either
// side.
constexpr double shakeSwings = 3;
constexpr double shakeAmplitude = 6;
constexpr Ease ringEase{EaseCurve::easeOut, 0.55};
constexpr Ease sparksEase{EaseCurve::easeOut, 0.45};
} // namespace

SendSeal::SendSeal(std::function<void()> action, After after, QWidget *parent, AnimationDriver *driver)
    : QWidget(parent), m_action(std::move(action)), m_after(std::move(after)),
      m_motion(*this, driver ? *driver : AnimationDriver::shared())
{
    setFixedSize(150, 64);
    setAccessibleName(QStringLiteral("send"));
    // Brings the tooltip and the mouse transparency in line with an empty count from the start.
    setCount(0);
    adoptAccessible(this);
}

QString SendSeal::accessibleValue(int count)
{
    return count == 1 ? QStringLiteral("one thing") : QStringLiteral("%1 things").arg(count);
}

AccessibleElement SendSeal::accessibleElement() const
{
    AccessibleElement element;
    element.role = QAccessible::Button;
    element.name = QStringLiteral("send");
    element.value = accessibleValue(m_count);
    element.hidden = m_count <= 0;
    // The closure may be kept longer than the seal lives, so it checks a guarded pointer first.
    element.press = [self = QPointer<SendSeal>(const_cast<SendSeal *>(this))] {
        if (self)
            self->send();
    };
    return element;
}

QString SendSeal::tooltip(int count)
{
    return QStringLiteral("send %1 change%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

void SendSeal::setCount(int count)
{
    const int before = m_count;
    m_count = count;
    // Only a fall to zero sends a ring out: 3 to 0 does, while 3 to 2 and the constructor's 0 to 0
    // do not.
    if (before > 0 && count == 0) {
        ++m_pulseTrigger;
        m_motion.restart(m_ring, 0, 1, ringEase);
    }
    m_motion.animate(m_shown, count > 0 ? 1 : 0, DS::Motion::chromePop);
    // Reads m_count through badge(), so it has to follow the assignment above.
    followBadge();
    setToolTip(tooltip(count));
    announceAccessible(this);
    // With nothing staged, clicks reach whatever lies beneath the vanished seal.
    setAttribute(Qt::WA_TransparentForMouseEvents, count <= 0);
    update();
}

void SendSeal::setQueued(bool queued)
{
    // Only the change to queued shakes the seal; a repeated true does nothing more until a false
    // has come between.
    if (queued && !m_queued) {
        ++m_shakeTrigger;
        m_motion.restart(m_shake, 0, 1, shakeEase);
    }
    m_queued = queued;
    followBadge();
    update();
}

SendSeal::Badge SendSeal::badge() const
{
    // The clock wins over the count, and shows even when nothing is staged.
    if (m_queued)
        return Badge::clock;
    return m_count < 1 ? Badge::none : Badge::count;
}

// m_shownBadge keeps the last visible kind after badge() turns to none, so paintEvent() still has
// something to draw while it pops away. The pop's target is tested for the same reason: when the
// count goes 1, 0, 1 the kind still matches, but the target is 0 and the badge has to pop in
// again. From 2 to 3 both match, so only the digits change.
void SendSeal::followBadge()
{
    const Badge now = badge();
    if (now == m_shownBadge && (now == Badge::none || m_pop.target() == 1))
        return;
    if (now == Badge::none) {
        m_motion.animate(m_pop, 0, DS::Motion::chromePop); // the last badge pops away
        return;
    }
    // A badge coming in pops with a few sparks of thread.
    m_shownBadge = now;
    m_motion.restart(m_pop, 0, 1, DS::Motion::chromePop);
    m_motion.restart(m_sparks, 0, 1, sparksEase);
}

// A press sinks the seal; a stamp under way, not pressed, swells it.
double SendSeal::pressScale() const
{
    return m_pressed ? DS::Wax::pressScale : m_stamping ? DS::Wax::stampScale : 1.0;
}

void SendSeal::setPressed(bool pressed)
{
    m_pressed = pressed;
    m_motion.animate(m_press, pressScale(), pressSpring);
}

// Press and stamp share m_press: pressScale() picks the target from both flags, and the setter
// called last picks the spring.
void SendSeal::setStamping(bool stamping)
{
    m_stamping = stamping;
    m_motion.animate(m_press, pressScale(), stampSpring);
    m_motion.animate(m_turn, stamping ? DS::Wax::stampRotation : 0.0, stampSpring);
}

double SendSeal::drawnPresence() const
{
    return m_motion.value(m_shown);
}

double SendSeal::drawnPress() const
{
    return m_motion.value(m_press);
}

double SendSeal::drawnTurn() const
{
    return m_motion.value(m_turn);
}

// A sine that dies away and is zero at both ends, so the resting value 1 leaves the seal centred.
// At p = 1/12 the sine peaks and the offset is 6 × 11/12 = 5.5.
double SendSeal::shakeOffset() const
{
    const double p = std::clamp(m_motion.value(m_shake), 0.0, 1.0);
    return shakeAmplitude * std::sin(p * shakeSwings * 2 * M_PI) * (1 - p);
}

double SendSeal::ringPhase() const
{
    return std::clamp(m_motion.value(m_ring), 0.0, 1.0);
}

double SendSeal::badgePop() const
{
    return m_motion.value(m_pop);
}

// The mouse and the accessible press both end here. The seal sinks at once, is stamped with a ring
// after 0.09 s and settles from 0.25 s on.
void SendSeal::send()
{
    if (m_count < 1)
        return;
    // If the action brings the count to zero through setCount(), a ring starts right here and is
    // restarted at the stamp.
    m_action();
    setPressed(true);
    // Either delayed step may run after the widget is gone, so both check this pointer.
    QPointer<SendSeal> self(this);
    m_after(0.09, [self] {
        if (!self)
            return;
        self->setPressed(false);
        self->setStamping(true);
        ++self->m_pulseTrigger;
        self->m_motion.restart(self->m_ring, 0, 1, ringEase);
        self->m_after(0.16, [self] {
            if (self)
                self->setStamping(false);
        });
    });
}

void SendSeal::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the widget cancels the press.
    if (rect().contains(event->position().toPoint()))
        send();
}

void SendSeal::paintEvent(QPaintEvent *)
{
    const double shown = drawnPresence();
    // Opacity is clamped, but the scale below uses the raw value, so a spring that overshoots can
    // briefly swell the seal.
    const double opacity = std::clamp(shown, 0.0, 1.0);
    const double phase = ringPhase();
    // The phase rests at 0 before the first pulse and at 1 after one; neither draws a ring.
    const bool ring = phase > 0 && phase < 1;
    if (opacity <= 0.001 && !ring)
        return; // shrunk away
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = DS::display(17, QFont::Bold);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("send"));
    const double capsuleWidth = 7 + DS::Wax::sealDiameter + 9 + textWidth + 20;
    const QRectF capsule(width() - capsuleWidth - 4, (height() - 52) / 2.0, capsuleWidth, 52);
    // Presence (0.6 … 1), press and stamp scale about the centre, the stamp's
    // turn, and the shake sideways.
    const double scale = (0.6 + 0.4 * shown) * drawnPress();
    painter.translate(capsule.center() + QPointF(shakeOffset(), 0));
    painter.scale(scale, scale);
    painter.rotate(drawnTurn());
    // The last transform acts on points first: it moves the capsule's centre to the origin, so the
    // turn and the scale happen about that centre.
    painter.translate(-capsule.center());
    const QColor thread = toQColor(DS::thread);
    const QRectF seal(capsule.left() + 7, capsule.center().y() - 20, 40, 40);

    // The ring spreads from the seal and fades, also while the seal shrinks away.
    if (ring) {
        painter.save();
        // The radius grows from 12 to 30 while the opacity falls from 0.7 to 0; halfway through
        // they are 21 and 0.35.
        const double ringScale = 0.6 + 0.9 * phase;
        painter.setOpacity((1 - phase) * 0.7);
        QColor stroke = thread;
        stroke.setAlphaF(0.5);
        painter.setPen(QPen(stroke, 2));
        painter.setBrush(Qt::NoBrush);
        const double r = 20 * ringScale;
        painter.drawEllipse(seal.center(), r, r);
        painter.restore();
    }
    if (opacity <= 0.001)
        return;
    painter.setOpacity(opacity);
    m_glass.paint(painter, GlassSurface::capsule(capsule), GlassRole::regular(), 0);

    // The wax casts its own soft thread-coloured shadow.
    QColor shade = thread;
    shade.setAlphaF(0.3 * 0.35);
    painter.setPen(Qt::NoPen);
    // The discs reach 3, 2 and 1 beyond the seal's size and overlap, so the shade builds up
    // towards the wax and thins outwards.
    for (int i = 3; i >= 1; --i) {
        painter.setBrush(shade);
        painter.drawEllipse(seal.translated(0, 2).adjusted(-i, -i, i, i));
    }
    // The gradient's centre sits above and left of the middle, which puts the light there.
    QRadialGradient wax(seal.left() + 0.34 * seal.width(), seal.top() + 0.28 * seal.height(), 28);
    wax.setColorAt(0, mixPerceptual(thread, Qt::white, 0.22));
    wax.setColorAt(0.5, thread);
    wax.setColorAt(1, mixPerceptual(thread, Qt::black, 0.28));
    painter.setBrush(wax);
    painter.drawEllipse(seal);
    QColor rim = mixPerceptual(thread, Qt::black, 0.35);
    rim.setAlphaF(0.55);
    painter.setPen(QPen(rim, 0.75));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(seal);
    // The embossed heart: dark wax, lightened everywhere but its upper edge.
    QPainterPath heart;
    const QPointF c = seal.center() + QPointF(0, 1);
    heart.moveTo(c + QPointF(0, 6));
    heart.cubicTo(c + QPointF(-9, 0), c + QPointF(-6, -8), c + QPointF(0, -3.5));
    heart.cubicTo(c + QPointF(6, -8), c + QPointF(9, 0), c + QPointF(0, 6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(mixPerceptual(thread, Qt::black, 0.32));
    painter.drawPath(heart);
    painter.save();
    // Inside the clip, the white copy shifted down by 0.8 misses only the upper edge, which stays
    // dark and makes the heart look pressed in.
    painter.setClipPath(heart);
    painter.setBrush(QColor(255, 255, 255, 77));
    painter.drawPath(heart.translated(0, 0.8));
    painter.restore();

    painter.setFont(font);
    painter.setPen(toQColor(DS::Glass::ink));
    painter.drawText(QRectF(seal.right() + 9, capsule.top(), textWidth + 4, capsule.height()),
                     Qt::AlignVCenter, QStringLiteral("send"));

    // The badge at the seal's top trailing corner, popping in and out.
    const double pop = badgePop();
    if (m_shownBadge == Badge::none || pop <= 0.001)
        return;
    const QRectF spot(seal.right() - 17 + 6, seal.top() - 5, 17, 17);
    QString digits;
    double w = 17;
    if (m_shownBadge == Badge::count) {
        // While the last badge pops away the count is already 0, so a 1 is drawn instead.
        digits = QString::number(std::max(m_count, 1));
        painter.setFont(DS::digits(11));
        // Digits 14 wide give a badge of 22, while those up to 9 wide keep the round 17. The extra
        // width grows to the right from spot.left().
        w = std::max(17.0, QFontMetricsF(painter.font()).horizontalAdvance(digits) + 8);
    }
    const QRectF pill(spot.left(), spot.top(), w, 17);
    const double sparks = std::clamp(m_motion.value(m_sparks), 0.0, 1.0);
    // Drawn before the badge's own scaling, so the distance from its centre runs from 9 to 21
    // whatever the pop's value.
    if (sparks < 1) {
        // The pop's particles fly out from the badge and fade.
        painter.save();
        painter.setOpacity(opacity * (1 - sparks));
        painter.setPen(Qt::NoPen);
        painter.setBrush(thread);
        for (int i = 0; i < 6; ++i) {
            const double angle = i * M_PI / 3 + 0.3;
            const double reach = 9 + 12 * sparks;
            painter.drawEllipse(pill.center() + QPointF(std::cos(angle), std::sin(angle)) * reach, 1.6, 1.6);
        }
        painter.restore();
    }
    painter.translate(pill.center());
    // A spring can swing below zero, and a negative scale would draw the badge upside down and
    // mirrored.
    painter.scale(std::max(pop, 0.0), std::max(pop, 0.0));
    painter.translate(-pill.center());
    painter.setPen(QPen(QColor(255, 255, 255, 204), 1.2));
    // A clock keeps w at 17, so spot and pill coincide and the scaling above is centred on it.
    if (m_shownBadge == Badge::clock) {
        painter.setBrush(toQColor(DS::inkMuted));
        painter.drawEllipse(spot);
        painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(spot.center(), spot.center() + QPointF(0, -4));
        painter.drawLine(spot.center(), spot.center() + QPointF(3, 0));
        return;
    }
    QColor fill = toQColor(DS::ink);
    fill.setAlphaF(0.85);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, 8.5, 8.5);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, digits);
}

} // namespace quillet
