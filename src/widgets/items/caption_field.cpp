/*
 * Runs a caption edit as one open-to-close cycle guarded by a single editing flag. Opening raises
 * the flag, and Return and focus loss both lead to the same commit, which does nothing once the
 * flag is down. Dismissing lowers it first, so the draft is dropped.
 */
#include "caption_field.h"

#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/tokens.h"

#include <QPainter>

namespace quillet {

CaptionField::CaptionField(QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("say something"));
    setFrame(false);
    setFont(DS::display(17, QFont::Bold));
    setMinimumWidth(int(minimumWidth));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, toQColor(DS::ink));
    setPalette(colours);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QLineEdit::returnPressed, this, &CaptionField::commit);
    hide();
}

void CaptionField::open(const QString &caption)
{
    setText(caption);
    // Raised before the focus arrives, so losing that focus again already commits.
    setEditing(true);
    show();
    setFocus(Qt::OtherFocusReason);
}

void CaptionField::dismiss()
{
    // Must come before hide(): the focus loss that hiding causes would otherwise commit the draft.
    setEditing(false);
    hide();
}

void CaptionField::commit()
{
    if (!m_editing)
        return;
    // Leave editing first: hiding moves the focus away, and that focus loss
    // must find nothing left to commit.
    const QString draft = text();
    setEditing(false);
    emit committed(draft);
    hide();
}

void CaptionField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    commit();
}

void CaptionField::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    // The thread-red underline, two points below the text.
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), toQColor(DS::thread.withAlpha(0.45)));
}

void CaptionField::setEditing(bool editing)
{
    // Listeners hear real changes only; dismissing a closed field emits nothing.
    if (m_editing == editing)
        return;
    m_editing = editing;
    emit editingChanged(editing);
}

} // namespace quillet
