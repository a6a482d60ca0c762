/*
 * Puts a line edit over an item's face and carries its text to whoever asked for it. The
 * constructor picks one of two kinds by field.commit: a CaptionField that emits committed once, or
 * a plain QLineEdit that stays open. Typing in either goes through changed, which applies the
 * face's filter before reporting. The m_closed flag lets only the first of a commit and a close
 * decide what becomes of the text.
 */
#include "item_text_field.h"

#include "design/gui_color.h"
#include "design/tokens.h"
#include "widgets/items/caption_field.h"

#include <QLineEdit>

namespace quillet {

ItemTextField::ItemTextField(const FaceTextField &field, const QTransform &origin, QGraphicsItem *parent)
    : QGraphicsProxyWidget(parent), m_field(field)
{
    QLineEdit *edit = nullptr;
    if (field.commit) {
        auto *caption = new CaptionField;
        connect(caption, &CaptionField::committed, this, [this](const QString &text) {
            if (m_closed)
                return;
            m_closed = true;
            emit committed(text);
        });
        edit = caption;
    } else {
        edit = new QLineEdit;
        edit->setFrame(false);
        QPalette colours = edit->palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, toQColor(DS::ink));
        edit->setPalette(colours);
        edit->setAttribute(Qt::WA_TranslucentBackground);
    }
    m_edit = edit;
    edit->setFont(field.font);
    edit->setAlignment(field.alignment);
    edit->setPlaceholderText(field.placeholder);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->setTextMargins(0, 0, 0, 0);
    edit->setMinimumWidth(0);
    edit->setText(field.text);
    // textEdited fires for the user's edits but not for setText, so neither the initial text above
    // nor the filtered text set in changed comes back through this connection.
    connect(edit, &QLineEdit::textEdited, this, &ItemTextField::changed);
    setWidget(edit);
    setZValue(1);
    place(origin);
    if (auto *caption = qobject_cast<CaptionField *>(edit)) {
        caption->setMinimumWidth(0);
        if (field.focusOnShow)
            caption->open(field.text);
        else
            caption->show();
    } else if (field.focusOnShow) {
        edit->setFocus(Qt::OtherFocusReason);
    }
}

QString ItemTextField::text() const
{
    return m_edit->text();
}

void ItemTextField::setField(const FaceTextField &field, const QTransform &origin)
{
    // Only these members are renewed: the text stays with the line edit, and the kind of widget
    // chosen in the constructor stays the same even if commit changes.
    m_field.rect = field.rect;
    m_field.place = field.place;
    m_field.commit = field.commit;
    m_field.filter = field.filter;
    m_field.edited = field.edited;
    if (m_edit->font() != field.font)
        m_edit->setFont(field.font);
    place(origin);
}

void ItemTextField::place(const QTransform &origin)
{
    // The widget's own pixels are item points: the layer's transform scales
    // and turns them with the item.
    setTransform(QTransform::fromTranslate(m_field.rect.x(), m_field.rect.y()) * m_field.place * origin);
    const QSizeF size = m_field.rect.size();
    // Equal minimum and maximum sizes pin the proxy to the field's rect, so the widget's own size
    // hint cannot stretch it.
    if (this->size() != size) {
        setMinimumSize(size);
        setMaximumSize(size);
        resize(size);
    }
}

void ItemTextField::changed(const QString &typed)
{
    QString text = typed;
    if (m_field.filter) {
        text = m_field.filter(typed);
        if (text != typed) {
            // The caret stays where it was, as far as the kept text reaches.
            const int caret = std::min<int>(m_edit->cursorPosition(), int(text.size()));
            // setText moves the caret to the end, hence the position saved before it.
            m_edit->setText(text);
            m_edit->setCursorPosition(caret);
        }
    }
    if (m_field.edited)
        m_field.edited(text);
    emit edited(text);
}

void ItemTextField::close()
{
    if (!m_closed) {
        // Set before dismiss, so a commit raised while closing is dropped by the lambda in the
        // constructor.
        m_closed = true;
        // Closed from outside: the draft goes, nothing is committed, even as
        // the focus leaves the hidden field.
        if (auto *caption = qobject_cast<CaptionField *>(m_edit))
            caption->dismiss();
    }
    hide();
    // The field may be closing from inside one of its own signals.
    deleteLater();
}

} // namespace quillet
