/*
 * Answers what a command is called, which keys it has and whether it may run now, and builds one
 * QAction per command from those answers. The actions are created once; later changes come through
 * update(), which writes a BoardCommandState onto them. A triggered action comes out as the
 * triggered signal with its command, and carrying it out is left to whoever is connected.
 */
#include "board_commands.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace quillet {

QString BoardCommands::title(BoardCommand command)
{
    switch (command) {
    case BoardCommand::undo:
        return QStringLiteral("Undo");
    case BoardCommand::redo:
        return QStringLiteral("Redo");
    case BoardCommand::send:
        return QStringLiteral("Send");
    case BoardCommand::quickNote:
        return QStringLiteral("Quick Note");
    case BoardCommand::draw:
        return QStringLiteral("Draw");
    case BoardCommand::showBoardOnDesktop:
        return QStringLiteral("Show Board on Desktop");
    case BoardCommand::twoOfYou:
        return QStringLiteral("The Two of You\u2026");
    }
    return {};
}

QKeySequence BoardCommands::shortcut(BoardCommand command)
{
    switch (command) {
    case BoardCommand::undo:
        return QKeySequence(Qt::CTRL | Qt::Key_Z);
    case BoardCommand::redo:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    case BoardCommand::send:
        return QKeySequence(Qt::CTRL | Qt::Key_Return);
    case BoardCommand::quickNote:
        return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N);
    case BoardCommand::draw:
        return QKeySequence(Qt::CTRL | Qt::Key_D);
    case BoardCommand::showBoardOnDesktop:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D);
    case BoardCommand::twoOfYou:
        return QKeySequence(Qt::CTRL | Qt::Key_Comma);
    }
    return {};
}

QString BoardCommands::keysText(const QKeySequence &keys)
{
    return keys.toString(QKeySequence::NativeText);
}

bool BoardCommands::isEnabled(BoardCommand command, const BoardCommandState &state)
{
    switch (command) {
    case BoardCommand::undo:
        return state.canUndo;
    case BoardCommand::redo:
        return state.canRedo;
    case BoardCommand::send:
        return state.hasStagedOps;
    case BoardCommand::quickNote:
        return true;
    case BoardCommand::draw:
        return state.hasToken;
    case BoardCommand::showBoardOnDesktop:
        return true;
    case BoardCommand::twoOfYou:
        return state.hasToken;
    }
    return false;
}

BoardCommandActions::BoardCommandActions(QWidget *window) : QObject(window)
{
    m_menu = new QMenu(QStringLiteral("Board"), window);
    // The menu takes its order from allBoardCommands. update() looks the desktop switch up with
    // at(), which throws if that command is ever left out of the array.
    for (BoardCommand command : allBoardCommands) {
        auto *action = new QAction(BoardCommands::title(command), this);
        action->setShortcut(BoardCommands::shortcut(command));
        action->setShortcutContext(Qt::WindowShortcut);
        if (command == BoardCommand::showBoardOnDesktop)
            action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, command] { emit triggered(command); });
        // A shortcut works only once its action sits on a widget; undo and redo are not in the
        // menu and depend on this.
        window->addAction(action);
        m_actions.emplace(command, action);
        if (command == BoardCommand::showBoardOnDesktop)
            m_menu->addSeparator();
        if (command != BoardCommand::undo && command != BoardCommand::redo)
            m_menu->addAction(action);
    }
    // Starts from the default state: only Quick Note and the desktop switch are enabled, and the
    // switch is checked, until update() is called with other values.
    update({});
}

void BoardCommandActions::update(const BoardCommandState &state)
{
    for (const auto &[command, action] : m_actions)
        action->setEnabled(BoardCommands::isEnabled(command, state));
    QAction *desktop = m_actions.at(BoardCommand::showBoardOnDesktop);
    // Changing the check mark emits toggled; it is blocked here so that following the state is not
    // taken for a choice of the user.
    const QSignalBlocker quiet(desktop);
    desktop->setChecked(state.showsBoardOnDesktop);
}

} // namespace quillet
