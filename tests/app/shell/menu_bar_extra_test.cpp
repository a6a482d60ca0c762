/*
 * Checks the tray heart, its menu and the board window without a running app behind them.
 * Connection state goes in through MenuBarExtra::update() and comes out as a symbol, visible
 * titles and check marks; choices go the other way, from a triggered action to a signal that a
 * QSignalSpy counts. The icon is tested both as a choice of symbol and as rendered pixels, and the
 * window by its size, its attributes and the actions it carries.
 */
#include "app/shell/editor_window.h"
#include "app/shell/menu_bar_extra.h"
#include "app/shell/menu_bar_icon.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Hidden actions are left out and separators become "-", so one list comparison covers order,
// grouping and visibility.
QStringList titles(const QMenu *menu)
{
    QStringList list;
    for (const QAction *action : menu->actions()) {
        if (action->isVisible())
            list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return list;
}

// Compares the whole text, so an ellipsis counts; unlike titles() it finds hidden actions too, and
// answers nullptr when nothing matches.
QAction *item(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

TEST(MenuBarIcon, HeartOutlineHalfOrFullAsTheRoomSays)
{
    using Symbol = MenuBarIcon::Symbol;
    // The first flag decides alone when false: the outline stays whatever the second says. Only
    // when it is true does the second choose between full and half.
    EXPECT_EQ(MenuBarIcon::symbol(false, false), Symbol::heart);
    EXPECT_EQ(MenuBarIcon::symbol(false, true), Symbol::heart);
    EXPECT_EQ(MenuBarIcon::symbol(true, true), Symbol::heartFill);
    EXPECT_EQ(MenuBarIcon::symbol(true, false), Symbol::heartLeftHalfFilled);

    // Look at the three: the outline is empty inside, the half is inked on
    // the left only, the full heart on both sides.
    // Saved for a look: $QUILLET_RENDER_DIR, else "shell-renders" under the
    // working folder (build/tests under ctest).
    const QDir out(qEnvironmentVariableIsSet("QUILLET_RENDER_DIR")
                       ? qEnvironmentVariable("QUILLET_RENDER_DIR")
                       : QDir::current().filePath("shell-renders"));
    // QImage::save() does not create folders, so this has to come first.
    QDir().mkpath(out.path());
    // Looks at opacity alone, not colour; the threshold of about half keeps faint antialiased
    // edges from counting as ink.
    auto inked = [](const QImage &image, int x, int y) { return qAlpha(image.pixel(x, y)) > 128; };
    const int side = 64;
    const QImage outline = MenuBarIcon::render(Symbol::heart, side);
    const QImage half = MenuBarIcon::render(Symbol::heartLeftHalfFilled, side);
    const QImage full = MenuBarIcon::render(Symbol::heartFill, side);
    outline.save(out.filePath("menu_bar_heart.png"));
    half.save(out.filePath("menu_bar_heart_half.png"));
    full.save(out.filePath("menu_bar_heart_fill.png"));
    // With a side of 64 this samples row 32 at columns 21 and 42, one point well inside each half
    // of the heart.
    const int y = side / 2, left = side / 3, right = side * 2 / 3;
    EXPECT_FALSE(inked(outline, left, y));
    EXPECT_FALSE(inked(outline, right, y));
    EXPECT_TRUE(inked(half, left, y));
    EXPECT_FALSE(inked(half, right, y));
    EXPECT_TRUE(inked(full, left, y));
    EXPECT_TRUE(inked(full, right, y));
    EXPECT_FALSE(inked(full, 1, 1)) << "transparent around the heart";
}

TEST(MenuBarExtra, MenuFollowsTheStateAndReportsChoices)
{
    MenuBarExtra extra;
    EXPECT_EQ(titles(extra.menu()),
              (QStringList{"Open Board", "Quick Note", "-", "Show Board on Desktop", "-", "Quit quillet"}));
    EXPECT_TRUE(item(extra.menu(), "Show Board on Desktop")->isChecked());

    // Connected with the partner offline gives the half heart. The desktop flag is false here,
    // which clears the check mark the menu started with.
    extra.update(
        {.isConnected = true, .isPartnerOnline = false, .hasToken = true, .showsBoardOnDesktop = false});
    EXPECT_EQ(extra.symbol(), MenuBarIcon::Symbol::heartLeftHalfFilled);
    EXPECT_TRUE(titles(extra.menu()).contains(QString::fromUtf8("The Two of You\u2026")));
    EXPECT_FALSE(item(extra.menu(), "Show Board on Desktop")->isChecked());

    QSignalSpy desktop(&extra, &MenuBarExtra::showBoardOnDesktopChosen);
    QSignalSpy quit(&extra, &MenuBarExtra::quitChosen);
    QSignalSpy note(&extra, &MenuBarExtra::quickNoteChosen);
    // Triggering a checkable action toggles it first, so the unchecked item becomes checked and
    // the signal carries true.
    item(extra.menu(), "Show Board on Desktop")->trigger();
    ASSERT_EQ(desktop.count(), 1);
    EXPECT_EQ(desktop.at(0).at(0).toBool(), true);
    item(extra.menu(), "Quick Note")->trigger();
    item(extra.menu(), "Quit quillet")->trigger();
    EXPECT_EQ(note.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

TEST(EditorWindow, IsTheBoardWindowAt1216By820)
{
    EditorWindow window;
    EXPECT_EQ(window.objectName(), "board");
    EXPECT_EQ(window.windowTitle(), "quillet");
    EXPECT_EQ(window.size(), QSize(1216, 820));
    // With this attribute off, closing the board does not count as closing the last window, so Qt
    // does not end the app for it.
    EXPECT_FALSE(window.testAttribute(Qt::WA_QuitOnClose));

    auto *content = new QWidget;
    content->setMinimumSize(900, 600);
    window.setContent(content);
    window.show();
    // Asks for less than the content's 900 by 600 minimum, so the window has to hold its size
    // against the request.
    window.resize(300, 200);
    EXPECT_GE(window.width(), 900) << "never smaller than its content";
    EXPECT_GE(window.height(), 600);
    // The commands' shortcuts belong to the window.
    EXPECT_TRUE(window.actions().contains(window.commands().action(BoardCommand::send)));
}

} // namespace
