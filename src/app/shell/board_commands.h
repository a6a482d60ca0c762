#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <array>
#include <map>

class QAction;
class QMenu;
class QWidget;

namespace quillet {

// The editor window's commands: undo and redo, and the "Board" menu.
enum class BoardCommand { undo, redo, send, quickNote, draw, showBoardOnDesktop, twoOfYou };

inline constexpr std::array<BoardCommand, 7> allBoardCommands = {
    BoardCommand::undo,      BoardCommand::redo, BoardCommand::send,
    BoardCommand::quickNote, BoardCommand::draw, BoardCommand::showBoardOnDesktop,
    BoardCommand::twoOfYou};

// What the enabled rules read.
struct BoardCommandState {
    bool canUndo = false;      // the editor's undo stack is not empty
    bool canRedo = false;      // the editor's redo stack is not empty
    bool hasStagedOps = false; // the editor holds staged operations
    bool hasToken = false;     // this computer is on a board
    bool showsBoardOnDesktop = true;

    friend bool operator==(const BoardCommandState &, const BoardCommandState &) = default;
};

namespace BoardCommands {
QString title(BoardCommand command);
// The command's keys (Ctrl, Shift and Alt with a key).
QKeySequence shortcut(BoardCommand command);
// Keys as every text shows them: the form the menus print ("Ctrl+Shift+D").
QString keysText(const QKeySequence &keys);
bool isEnabled(BoardCommand command, const BoardCommandState &state);
} // namespace BoardCommands

// The commands as actions on a window (their shortcuts work while it has the
// focus) and as the "Board" menu. The enabled states follow update().
class BoardCommandActions : public QObject {
    Q_OBJECT
public:
    explicit BoardCommandActions(QWidget *window);

    void update(const BoardCommandState &state);
    QAction *action(BoardCommand command) const { return m_actions.at(command); }
    // "Board": every command but undo and redo, with a divider before the desktop switch.
    QMenu *boardMenu() const { return m_menu; }

signals:
    void triggered(BoardCommand command);

private:
    std::map<BoardCommand, QAction *> m_actions;
    QMenu *m_menu = nullptr;
};

} // namespace quillet
