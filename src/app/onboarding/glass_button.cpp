/*
 * Draws a capsule button through its style and adds what the style is not asked for: a keyboard
 * focus ring and a press by Return or Enter. The style measures the label for both the size hint
 * and the painting, so the two agree. Hover and focus changes only ask for a repaint, which reads
 * the state afresh.
 */
#include "glass_button.h"

#include "design/gui_color.h"
#include "design/tokens.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace quillet {

GlassButton::GlassButton(const QString &label, GlassButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), m_style(style)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

QSize GlassButton::sizeHint() const
{
    const QSizeF size = m_style.sizeFor(text());
    // Room for the shadow and the hover scale.
    return QSize(int(std::ceil(size.width())) + 8, int(std::ceil(size.height())) + 8);
}

void GlassButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = m_style.sizeFor(text());
    // The capsule keeps its own size and is centred, so a widget made wider than its hint gains
    // empty space, not a wider capsule.
    const QRectF rect(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    m_style.paint(painter, rect, text(), {isDown(), m_hovering, isEnabled()});
    if (hasFocus()) {
        // The keyboard's ring: thread-red, just outside the capsule (the
        // widget keeps 4 points around it).
        QColor ring = toQColor(DS::thread);
        ring.setAlphaF(0.7);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        const QRectF around = rect.adjusted(-2.5, -2.5, 2.5, 2.5);
        painter.drawRoundedRect(around, around.height() / 2, around.height() / 2);
    }
}

void GlassButton::keyPressEvent(QKeyEvent *event)
{
    // A held key presses once: its repeats go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        if (isEnabled())
            animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void GlassButton::focusInEvent(QFocusEvent *event)
{
    update();
    QAbstractButton::focusInEvent(event);
}

void GlassButton::focusOutEvent(QFocusEvent *event)
{
    update();
    QAbstractButton::focusOutEvent(event);
}

void GlassButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GlassButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace quillet
