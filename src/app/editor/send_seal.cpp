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

namespace quillet {

SendSeal::SendSeal(std::function<void()> action, After after, QWidget *parent)
    : QWidget(parent), m_action(std::move(action)), m_after(std::move(after))
{
    setFixedSize(150, 64);
    setAccessibleName(QStringLiteral("send"));
    setCount(0);
}

QString SendSeal::accessibleValue(int count)
{
    return count == 1 ? QStringLiteral("one thing") : QStringLiteral("%1 things").arg(count);
}

QString SendSeal::tooltip(int count)
{
    return QStringLiteral("send %1 change%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

void SendSeal::setCount(int count)
{
    const int before = m_count;
    m_count = count;
    if (before > 0 && count == 0)
        ++m_pulseTrigger;
    setToolTip(tooltip(count));
    setAccessibleDescription(accessibleValue(count));
    setAttribute(Qt::WA_TransparentForMouseEvents, count <= 0);
    update();
}

void SendSeal::setQueued(bool queued)
{
    if (queued && !m_queued)
        ++m_shakeTrigger;
    m_queued = queued;
    update();
}

SendSeal::Badge SendSeal::badge() const
{
    if (m_queued)
        return Badge::clock;
    return m_count < 1 ? Badge::none : Badge::count;
}

void SendSeal::send()
{
    if (m_count < 1)
        return;
    m_action();
    m_pressed = true;
    update();
    QPointer<SendSeal> self(this);
    m_after(0.09, [self] {
        if (!self)
            return;
        self->m_pressed = false;
        self->m_stamping = true;
        ++self->m_pulseTrigger;
        self->update();
        self->m_after(0.16, [self] {
            if (!self)
                return;
            self->m_stamping = false;
            self->update();
        });
    });
}

void SendSeal::mouseReleaseEvent(QMouseEvent *event)
{
    if (rect().contains(event->position().toPoint()))
        send();
}

void SendSeal::paintEvent(QPaintEvent *)
{
    if (m_count <= 0)
        return; // shrunk away
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = DS::display(17, QFont::Bold);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("send"));
    const double capsuleWidth = 7 + DS::Wax::sealDiameter + 9 + textWidth + 20;
    const QRectF capsule(width() - capsuleWidth - 4, (height() - 52) / 2.0, capsuleWidth, 52);
    const double scale = m_pressed ? DS::Wax::pressScale : m_stamping ? DS::Wax::stampScale : 1.0;
    painter.translate(capsule.center());
    painter.scale(scale, scale);
    if (m_stamping)
        painter.rotate(DS::Wax::stampRotation);
    painter.translate(-capsule.center());
    GlassSurface::paint(painter, GlassSurface::capsule(capsule), GlassRole::regular());

    const QColor thread = toQColor(DS::thread);
    const QRectF seal(capsule.left() + 7, capsule.center().y() - 20, 40, 40);
    QRadialGradient wax(seal.left() + 0.34 * seal.width(), seal.top() + 0.28 * seal.height(), 28);
    wax.setColorAt(0, mixPerceptual(thread, Qt::white, 0.22));
    wax.setColorAt(0.5, thread);
    wax.setColorAt(1, mixPerceptual(thread, Qt::black, 0.28));
    painter.setPen(Qt::NoPen);
    painter.setBrush(wax);
    painter.drawEllipse(seal);
    QColor rim = mixPerceptual(thread, Qt::black, 0.35);
    rim.setAlphaF(0.55);
    painter.setPen(QPen(rim, 0.75));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(seal);
    // The embossed heart.
    QPainterPath heart;
    const QPointF c = seal.center() + QPointF(0, 1);
    heart.moveTo(c + QPointF(0, 6));
    heart.cubicTo(c + QPointF(-9, 0), c + QPointF(-6, -8), c + QPointF(0, -3.5));
    heart.cubicTo(c + QPointF(6, -8), c + QPointF(9, 0), c + QPointF(0, 6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(mixPerceptual(thread, Qt::black, 0.32));
    painter.drawPath(heart);

    painter.setFont(font);
    painter.setPen(toQColor(DS::Glass::ink));
    painter.drawText(QRectF(seal.right() + 9, capsule.top(), textWidth + 4, capsule.height()),
                     Qt::AlignVCenter, QStringLiteral("send"));

    // The badge at the seal's top trailing corner.
    const Badge which = badge();
    if (which == Badge::none)
        return;
    const QRectF spot(seal.right() - 17 + 6, seal.top() - 5, 17, 17);
    painter.setPen(QPen(QColor(255, 255, 255, 204), 1.2));
    if (which == Badge::clock) {
        painter.setBrush(toQColor(DS::inkMuted));
        painter.drawEllipse(spot);
        painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(spot.center(), spot.center() + QPointF(0, -4));
        painter.drawLine(spot.center(), spot.center() + QPointF(3, 0));
        return;
    }
    const QString digits = QString::number(m_count);
    painter.setFont(DS::digits(11));
    const double w = std::max(17.0, QFontMetricsF(painter.font()).horizontalAdvance(digits) + 8);
    const QRectF pill(spot.left(), spot.top(), w, 17);
    QColor fill = toQColor(DS::ink);
    fill.setAlphaF(0.85);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, 8.5, 8.5);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, digits);
}

} // namespace quillet
