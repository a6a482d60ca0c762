#include "name_field.h"

#include <QInputMethodEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace quillet {

NameField::NameField(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignCenter);
}

bool NameField::showsPlaceholder() const
{
    return text().isEmpty() && m_composing.isEmpty() && !placeholderText().isEmpty();
}

void NameField::inputMethodEvent(QInputMethodEvent *event)
{
    m_composing = event->preeditString();
    QLineEdit::inputMethodEvent(event);
}

void NameField::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    // Qt draws it itself unless the field is centred and focused.
    if (!showsPlaceholder() || !hasFocus() || !(alignment() & Qt::AlignHCenter))
        return;
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().placeholderText().color());
    const QString shown = fontMetrics().elidedText(placeholderText(), Qt::ElideRight, contents.width());
    // Where Qt puts it when the field is not focused: centred in the line.
    const int lineHeight = fontMetrics().height();
    const QRect line(contents.x(), contents.y() + (contents.height() - lineHeight + 1) / 2, contents.width(),
                     lineHeight);
    painter.drawText(line, int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, shown);
}

} // namespace quillet
