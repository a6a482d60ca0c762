#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QWidget>

#include "core/model/pm_node.h"

class QPlainTextEdit;
class QPushButton;

namespace quillet {

class BoardEditor;

// A plain writing card laid over the board while a note is open, standing in
// for the rich note composer until that lands: each line is a paragraph, the
// text is staged as it is typed, "done" keeps it, Escape takes it back, the
// paper button cycles the paper.
class NoteWriter final : public QWidget {
    Q_OBJECT
public:
    explicit NoteWriter(BoardEditor &editor, QWidget *parent = nullptr);

    // Shows the card for the editor's open session (hidden when none).
    void follow();
    QPlainTextEdit &text() const { return *m_text; }

    // One paragraph per line, as the note stores them.
    static PMNode document(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BoardEditor &m_editor;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_paper = nullptr;
    QPushButton *m_done = nullptr;
    QUuid m_session;
    bool m_filling = false;
};

} // namespace quillet
