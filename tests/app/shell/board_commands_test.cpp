/*
 * Checks the board's commands at two levels: fixed rules that give each command its title,
 * shortcut and enabled state, and the QActions that follow such a state in a window. The rule
 * table is tested once per row against every entry of allBoardCommands, so its columns depend on
 * the order of that list. The action test passes new states to update() and watches the triggered
 * signal, which must answer a trigger and not a change of state.
 */
#include "app/shell/board_commands.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

struct RuleCase {
    const char *name;
    // The table fills this by position, so the order of its fields matters. In "undoneOnce" only
    // the second of the first three flags is set, and of undo, redo and send only redo is enabled.
    BoardCommandState state;
    // undo, redo, send, quickNote, draw, showBoardOnDesktop, twoOfYou
    std::array<bool, 7> enabled;
};

class BoardCommandRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(BoardCommandRules, EnableAsTheEditorAndTokenSay)
{
    const RuleCase &c = GetParam();
    // The index serves both lists. A command added to allBoardCommands needs an eighth column in
    // the table, or enabled[i] would read past the end of the array.
    for (std::size_t i = 0; i < allBoardCommands.size(); ++i)
        EXPECT_EQ(BoardCommands::isEnabled(allBoardCommands[i], c.state), c.enabled[i])
            << BoardCommands::title(allBoardCommands[i]).toStdString();
}

// The last row shows that send depends on staged work and not on the token: without a token it
// stays enabled, while draw and twoOfYou go off. The row names become test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, BoardCommandRules,
    ::testing::Values(
        // Before pairing: only the quick note and the desktop switch work.
        RuleCase{"unpaired", {}, {false, false, false, true, false, true, false}},
        RuleCase{"pairedNothingStaged",
                 {false, false, false, true, true},
                 {false, false, false, true, true, true, true}},
        RuleCase{"staged", {true, false, true, true, true}, {true, false, true, true, true, true, true}},
        RuleCase{
            "undoneOnce", {false, true, false, true, true}, {false, true, false, true, true, true, true}},
        RuleCase{"stagedWithoutToken",
                 {true, true, true, false, false},
                 {true, true, true, true, false, true, false}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BoardCommands, TitlesAndKeysWithCtrlForCommand)
{
    struct Row {
        BoardCommand command;
        const char *title;
        QKeySequence keys;
    };
    const Row rows[] = {
        {BoardCommand::undo, "Undo", QKeySequence("Ctrl+Z")},
        {BoardCommand::redo, "Redo", QKeySequence("Ctrl+Shift+Z")},
        {BoardCommand::send, "Send", QKeySequence("Ctrl+Return")},
        {BoardCommand::quickNote, "Quick Note", QKeySequence("Ctrl+Alt+N")},
        {BoardCommand::draw, "Draw", QKeySequence("Ctrl+D")},
        {BoardCommand::showBoardOnDesktop, "Show Board on Desktop", QKeySequence("Ctrl+Shift+D")},
        {BoardCommand::twoOfYou, "The Two of You\u2026", QKeySequence("Ctrl+,")},
    };
    for (const Row &row : rows) {
        // Decoding matters for the last title, whose ellipsis is one character but three bytes in
        // UTF-8.
        EXPECT_EQ(BoardCommands::title(row.command), QString::fromUtf8(row.title));
        EXPECT_EQ(BoardCommands::shortcut(row.command), row.keys) << row.title;
    }
}

TEST(BoardCommandActions, FollowTheStateAndReportTriggers)
{
    // Declared before the actions that are given its address, so it is destroyed after them.
    QWidget window;
    BoardCommandActions actions(&window);
    QSignalSpy triggered(&actions, &BoardCommandActions::triggered);

    // No update() has been made yet, so these two lines check the starting state: nothing to send,
    // and the desktop switch on.
    EXPECT_FALSE(actions.action(BoardCommand::send)->isEnabled());
    EXPECT_TRUE(actions.action(BoardCommand::showBoardOnDesktop)->isChecked());

    actions.update({.hasStagedOps = true, .hasToken = true, .showsBoardOnDesktop = false});
    EXPECT_TRUE(actions.action(BoardCommand::send)->isEnabled());
    EXPECT_TRUE(actions.action(BoardCommand::twoOfYou)->isEnabled());
    EXPECT_FALSE(actions.action(BoardCommand::showBoardOnDesktop)->isChecked());
    // update() has just unchecked the switch. QAction reports that as toggled and not as
    // triggered, so listening to the wrong signal would show up here.
    EXPECT_EQ(triggered.count(), 0) << "a state change is not a command";

    actions.action(BoardCommand::quickNote)->trigger();
    ASSERT_EQ(triggered.count(), 1);
    // QSignalSpy keeps arguments as QVariant, so the command has to be taken out by its type.
    EXPECT_EQ(triggered.at(0).at(0).value<BoardCommand>(), BoardCommand::quickNote);

    // The "Board" menu holds everything but undo and redo, the switch after a divider.
    QStringList titles;
    for (QAction *action : actions.boardMenu()->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Send", "Quick Note", "Draw", "-", "Show Board on Desktop",
                                   QString::fromUtf8("The Two of You\u2026")}));
}

} // namespace
