/*
 * Takes a join code through keys, an input method or a paste, and draws it in six boxes. Keys and
 * committed text both become a KeyPress and pass through take(), where the CodeEntry decides what
 * counts; pasted text goes to the entry's own paste. A finished code leaves as submitted() and an
 * invite link as linkPasted(). The host reports a join's start and end through setWorking(), which
 * dims the boxes and later empties them.
 */
#include "code_boxes.h"

#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/tokens.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

namespace quillet {

namespace {

constexpr double boxWidth = 40;
constexpr double boxHeight = 52;
constexpr double spacing = 7;
constexpr double dashWidth = 7;
constexpr double margin = 3; // the shadow's room

} // namespace

CodeBoxes::CodeBoxes(bool takesLinks, QWidget *parent) : QWidget(parent), m_takesLinks(takesLinks)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without this attribute Qt sends the widget no input method events.
    setAttribute(Qt::WA_InputMethodEnabled);
    setAccessibleName(QStringLiteral("six digit code"));
}

QSize CodeBoxes::sizeHint() const
{
    // Six boxes and the dash are seven items with six gaps between them: 240 + 42 + 7, plus 3 of
    // margin at each side, is 295. The height is 52 + 6 = 58.
    const double width = 6 * boxWidth + 6 * spacing + dashWidth + 2 * margin;
    return {int(width), int(boxHeight + 2 * margin)};
}

void CodeBoxes::setWorking(bool working)
{
    // A repeated value stops here, so calling with false while no join is under way does not wipe
    // digits being typed.
    if (m_working == working)
        return;
    m_working = working;
    if (!working) {
        // A join ended: empty the boxes so the person can type again.
        m_entry.clear();
        setFocus(Qt::OtherFocusReason);
    }
    update();
}

void CodeBoxes::paste(const QString &text)
{
    const auto pasted = m_entry.paste(text, m_takesLinks);
    // A link takes precedence and ends the call without touching the boxes' look. Text that is
    // neither a link nor a code emits nothing.
    if (pasted.inviteId) {
        emit linkPasted(*pasted.inviteId);
        return;
    }
    if (pasted.code) {
        update();
        emit submitted(*pasted.code);
    }
}

void CodeBoxes::keyPressEvent(QKeyEvent *event)
{
    // Caught before the general path, so the paste shortcut never reaches the entry as an ordinary
    // key press.
    if (event->matches(QKeySequence::Paste)) {
        if (const QClipboard *clipboard = QGuiApplication::clipboard())
            paste(clipboard->text());
        event->accept();
        return;
    }
    take({event->key(), event->text(), event->modifiers(), event->isAutoRepeat()}, event);
}

void CodeBoxes::inputMethodEvent(QInputMethodEvent *event)
{
    // An empty commit means the text is still being composed, or was given up. It is accepted, but
    // no digit is entered.
    if (event->commitString().isEmpty()) {
        event->accept();
        return;
    }
    // There is no key behind committed text, so the key is 0 and the text alone carries the
    // digits.
    take({0, event->commitString(), Qt::NoModifier, false}, event);
}

QVariant CodeBoxes::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImHints:
        return int(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    case Qt::ImCursorRectangle: {
        // The box the next digit goes in.
        const int box = int(std::min<qsizetype>(m_entry.digits().size(), CodeEntry::length - 1));
        const double x = margin + box * (boxWidth + spacing) + (box >= 3 ? dashWidth + spacing : 0);
        return QRectF(x, margin, boxWidth, boxHeight).toAlignedRect();
    }
    case Qt::ImSurroundingText:
        return m_entry.digits();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        // Cursor and anchor are both at the end, which tells the input method that nothing is
        // selected and that input is appended.
        return int(m_entry.digits().size());
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void CodeBoxes::take(const CodeEntry::KeyPress &press, QEvent *event)
{
    const auto outcome = m_entry.handle(press, m_working);
    if (!outcome.handled) {
        // An ignored key event goes on to the parent widget, so keys the entry has no use for
        // still work there.
        event->ignore();
        return;
    }
    event->accept();
    update();
    QAccessibleValueChangeEvent change(this, m_entry.digits());
    QAccessible::updateAccessibility(&change);
    // Emitted last, after the repaint and the accessibility update were given the new digits: a
    // listener may call setWorking() right away and change the state.
    if (outcome.submit)
        emit submitted(*outcome.submit);
}

void CodeBoxes::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void CodeBoxes::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Deferred to the next turn of the event loop, after the showing is done. With this as
    // context, the call is dropped if the widget is destroyed first.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void CodeBoxes::focusInEvent(QFocusEvent *event)
{
    // The highlighted box depends on hasFocus(), so gaining or losing focus needs a repaint.
    update();
    QWidget::focusInEvent(event);
}

void CodeBoxes::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void CodeBoxes::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_working ? 0.55 : 1.0);
    const QStringList characters = [&] {
        QStringList out;
        const QString digits = m_entry.digits();
        for (qsizetype i = 0; i < digits.size();) {
            // A character outside the basic plane takes two UTF-16 units. They are kept together,
            // so it fills one box, not two halves.
            const qsizetype width = digits.at(i).isHighSurrogate() ? 2 : 1;
            out << digits.mid(i, width);
            i += width;
        }
        return out;
    }();
    const qsizetype count = characters.size();
    const double totalWidth = 6 * boxWidth + 6 * spacing + dashWidth;
    double x = (width() - totalWidth) / 2;
    const double y = (height() - boxHeight) / 2;
    for (int index = 0; index < 6; ++index) {
        const bool filled = index < count;
        // With three digits, boxes 0 to 2 are filled and box 3 is current. With six, count is past
        // the last index and no box is highlighted.
        const bool current = index == count && hasFocus();
        const QRectF box(x, y, boxWidth, boxHeight);

        QColor shadow = toQColor(DS::Glass::shadow);
        shadow.setAlphaF(DS::Glass::shadow.a * 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(box.translated(0, 1), 11, 11);

        QColor fill(Qt::white);
        fill.setAlphaF(filled ? 0.92 : 0.7);
        painter.setBrush(fill);
        QColor border = current ? toQColor(DS::thread) : toQColor(DS::Glass::ink);
        border.setAlphaF(current ? 0.75 : (filled ? 0.16 : 0.1));
        const double borderWidth = current ? 1.6 : 1;
        painter.setPen(QPen(border, borderWidth));
        // Inset by half the pen's width, because a stroke is centred on its path: at 1.6 the inset
        // is 0.8 and the border stays within the box.
        painter.drawRoundedRect(
            box.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2), 11, 11);
        if (filled) {
            painter.setFont(DS::digits(27));
            painter.setPen(toQColor(DS::Glass::ink));
            painter.drawText(box, Qt::AlignCenter, characters.at(index));
        }
        x += boxWidth + spacing;
        // The dash follows the third box and moves x on by its own width and a gap, so the last
        // three boxes start 14 further right.
        if (index == 2) {
            QColor dash = toQColor(DS::Glass::ink);
            dash.setAlphaF(0.2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(dash);
            painter.drawRoundedRect(QRectF(x, height() / 2.0 - 1, dashWidth, 2), 1, 1);
            x += dashWidth + spacing;
        }
    }
}

} // namespace quillet
