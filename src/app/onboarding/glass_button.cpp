#include "glass_button.h"

#include <QPainter>

#include <cmath>

namespace quillet {

GlassButton::GlassButton(const QString &label, GlassButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), m_style(style)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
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
    const QRectF rect(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    m_style.paint(painter, rect, text(), {isDown(), m_hovering, isEnabled()});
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
