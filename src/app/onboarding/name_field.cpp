/*
 * Keeps the placeholder of a centred, focused field visible and the cursor at its start. Text
 * changes, focus, composing and font or style changes all lead to placeCursor(), which adds the
 * placeholder's width to the right text margin. Painting and measuring take that share,
 * m_cursorShift, off again, so the placeholder itself does not move.
 */
#include "name_field.h"

#include <QInputMethodEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace quillet {

NameField::NameField(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignCenter);
    connect(this, &QLineEdit::textChanged, this, &NameField::placeCursor);
}

bool NameField::showsPlaceholder() const
{
    return text().isEmpty() && m_composing.isEmpty() && !placeholderText().isEmpty();
}

void NameField::inputMethodEvent(QInputMethodEvent *event)
{
    // Stored before the base call, which may commit text and so run placeCursor() through
    // textChanged. Composing text is not part of text() and need not raise that signal, hence the
    // call afterwards.
    m_composing = event->preeditString();
    QLineEdit::inputMethodEvent(event);
    placeCursor();
}

void NameField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    placeCursor();
}

void NameField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    placeCursor();
}

void NameField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        placeCursor();
}

QRect NameField::placeholderLine() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    // Without taking the added margin off, the placeholder would be centred in the narrowed line
    // and slide left by half the shift.
    const QMargins margins = textMargins() - QMargins(0, 0, m_cursorShift, 0);
    const QRect contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(margins);
    // Where Qt puts it when the field is not focused: centred in the line.
    const int lineHeight = fontMetrics().height();
    return {contents.x(), contents.y() + (contents.height() - lineHeight + 1) / 2, contents.width(), lineHeight};
}

QString NameField::shownPlaceholder(const QRect &line) const
{
    return fontMetrics().elidedText(placeholderText(), Qt::ElideRight, line.width());
}

void NameField::placeCursor()
{
    int shift = 0;
    if (showsPlaceholder() && hasFocus() && (alignment() & Qt::AlignHCenter)) {
        const QRect line = placeholderLine();
        shift = qMin(fontMetrics().horizontalAdvance(shownPlaceholder(line)), line.width());
    }
    if (shift == m_cursorShift)
        return;
    // The old shift comes off before the new one goes on, so repeated calls do not pile up and
    // margins set by others survive.
    const QMargins margins = textMargins() - QMargins(0, 0, m_cursorShift, 0);
    m_cursorShift = shift;
    setTextMargins(margins + QMargins(0, 0, shift, 0));
}

void NameField::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    // Qt draws it itself unless the field is centred and focused.
    if (!showsPlaceholder() || !hasFocus() || !(alignment() & Qt::AlignHCenter))
        return;
    const QRect line = placeholderLine();
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().placeholderText().color());
    painter.drawText(line, int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                     shownPlaceholder(line));
}

} // namespace quillet
