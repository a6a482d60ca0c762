#pragma once

#include "app/shell/board_commands.h"

#include <QPointer>
#include <QWidget>

namespace quillet {

// The editor window: identifier "board", title "quillet", 1216 × 820 at
// first, never smaller than its content allows. It carries the board
// commands; closing it leaves the app running.
class EditorWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1216, 820};
    static inline const QString identifier = QStringLiteral("board");

    explicit EditorWindow(QWidget *parent = nullptr);

    // What the window shows (the editor, or the first-run card before
    // pairing); the previous content is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    BoardCommandActions &commands() { return *m_commands; }

    // Shows the window, raised and active.
    void open();

private:
    QPointer<QWidget> m_content;
    BoardCommandActions *m_commands = nullptr;
};

} // namespace quillet
