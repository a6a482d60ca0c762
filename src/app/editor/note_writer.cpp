/*
 * Lays a paper-coloured card with a text box over the board for the editor's open session and
 * passes the writing back. follow() fills the box when the session id changes; after that, each
 * change to the text turns the whole of it into a document and hands it to BoardEditor. Closing is
 * only requested from the editor, so the card stays up until a later follow() finds no session.
 */
#include "note_writer.h"

#include "board_editor.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/paper.h"
#include "design/tokens.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

namespace quillet {

NoteWriter::NoteWriter(BoardEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    setFixedSize(380, 420);
    m_text = new QPlainTextEdit(this);
    m_text->setGeometry(28, 48, 324, 300);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(DS::note(24));
    m_text->setStyleSheet(QStringLiteral("background: transparent; color: #2f2a26;"));
    m_text->setPlaceholderText(QStringLiteral("write something…"));
    m_text->installEventFilter(this);
    m_paper = new QPushButton(QStringLiteral("paper"), this);
    m_paper->setGeometry(28, 364, 90, 32);
    m_done = new QPushButton(QStringLiteral("done"), this);
    m_done->setGeometry(262, 364, 90, 32);
    // setPlainText() in follow() also emits textChanged, so without m_filling merely opening a
    // note would be staged as an edit.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            m_editor.changeDocument(document(m_text->toPlainText()));
    });
    connect(m_paper, &QPushButton::clicked, this, [this] {
        if (m_editor.editing())
            m_editor.cyclePaper(m_editor.editing()->id);
        update();
    });
    connect(m_done, &QPushButton::clicked, this, [this] { m_editor.requestCloseEditor(true); });
    hide();
}

PMNode NoteWriter::document(const QString &text)
{
    std::vector<PMNode> paragraphs;
    // split() keeps empty parts, so blank lines survive: "a", a blank line and "b" give three
    // paragraphs, and empty text gives one empty paragraph. A blank line becomes a paragraph
    // without children rather than one holding an empty text node.
    for (const QString &line : text.split(QLatin1Char('\n')))
        paragraphs.push_back(line.isEmpty() ? PMNode::paragraph({})
                                            : PMNode::paragraph({PMNode::textNode(line)}));
    return PMNode::doc(std::move(paragraphs));
}

void NoteWriter::follow()
{
    const auto &session = m_editor.editing();
    if (!session) {
        // Forgetting the id lets the same note be filled in afresh when it is opened again.
        m_session = QUuid();
        hide();
        return;
    }
    // Reloading the text on every call would move the cursor and drop the undo history while
    // someone is typing.
    if (session->id != m_session) {
        m_session = session->id;
        const Board board = m_editor.projected();
        const BoardItem *item = board.item(session->id);
        m_filling = true;
        m_text->setPlainText(item && item->payload.note() ? item->payload.note()->pm.plainText() : QString());
        m_filling = false;
        show();
        raise();
        m_text->setFocus();
    }
    update();
}

void NoteWriter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QString paper = QStringLiteral("butter");
    if (const auto &session = m_editor.editing()) {
        const Board board = m_editor.projected();
        if (const BoardItem *item = board.item(session->id); item && item->payload.note())
            paper = item->payload.note()->paper;
    }
    const QRectF card = QRectF(rect()).adjusted(8, 8, -8, -8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(card.translated(0, 6), DS::Paper::cardCorner, DS::Paper::cardCorner);
    painter.setBrush(toQColor(Paper::color(paper)));
    painter.drawRoundedRect(card, DS::Paper::cardCorner, DS::Paper::cardCorner);
}

// The text box has the keyboard focus, so its keys are caught here before it handles them.
// Returning true stops them there.
bool NoteWriter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            m_editor.requestCloseEditor(false);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            m_editor.requestCloseEditor(true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillet
