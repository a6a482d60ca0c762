// The tray menu and label over a real application model: the QMenu shows the
// rows, actions reach the model and the shell's hooks, and the label opens
// the board window on each later editor request, never on first show.
#include "app/menus/menu_bar_label.h"
#include "app/menus/menu_bar_menu.h"
#include "app/model/app_device.h"
#include "app/model/board_items.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

class MenuBarMenuTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(room.start()); }

    LoopbackRoom room;
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{1800000000});
    QNetworkAccessManager network;
    AppDevice device{room, sleeper, network, QStringLiteral("menu")};
};

// The rows the menu shows (its hidden actions left out).
QStringList texts(const QMenu &menu)
{
    QStringList out;
    for (const QAction *action : menu.actions())
        if (action->isVisible())
            out << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return out;
}

QAction *actionTitled(const QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions())
        if (action->isVisible() && action->text() == title)
            return action;
    return nullptr;
}

} // namespace

TEST_F(MenuBarMenuTest, MenuShowsTheModelAndActsOnIt)
{
    AppModel &model = device.launch();
    int forward = 0;
    QStringList opened;
    bool terminated = false;
    MenuBarMenu::Hooks hooks;
    hooks.bringForward = [&] { ++forward; };
    hooks.partnerHandle = [] { return QStringLiteral(" ab c "); };
    hooks.openLink = [&](const QString &link) { opened << link; };
    hooks.terminate = [&] { terminated = true; };
    hooks.hasLinkHandler = [](const QString &) { return true; };
    MenuBarMenu menu(model, hooks);

    EXPECT_EQ(texts(*menu.menu()),
              QStringList({"Not on a board yet", "—", "Open Board", "Quick Note", "—", "Call your person",
                           "Message your person", "—", "Show Board on Desktop", "—", "Quit quillet"}));
    EXPECT_FALSE(menu.menu()->actions().front()->isEnabled());

    const auto trigger = [&](const QString &title) {
        for (QAction *action : menu.menu()->actions())
            if (action->text() == title)
                return action->trigger(), true;
        return false;
    };

    const qint64 notes = model.quickNoteRequest();
    ASSERT_TRUE(trigger(QStringLiteral("Quick Note")));
    EXPECT_EQ(forward, 1);
    EXPECT_EQ(model.quickNoteRequest(), notes + 1);
    EXPECT_EQ(model.quickNoteText(), std::nullopt);

    ASSERT_TRUE(trigger(QStringLiteral("Call your person")));
    ASSERT_TRUE(trigger(QStringLiteral("Message your person")));
    EXPECT_EQ(opened, QStringList({"tel:ab%20c", "sms:ab%20c"}));

    // The toggle follows the model, and a rebuild shows the new check mark.
    ASSERT_TRUE(trigger(QStringLiteral("Show Board on Desktop")));
    EXPECT_FALSE(model.showsBoardOnDesktop());
    const auto checked = [&] {
        for (const QAction *action : menu.menu()->actions()) {
            if (action->text() == QStringLiteral("Show Board on Desktop"))
                return action->isChecked();
        }
        return true; // no such action: not shown unchecked either
    };
    EXPECT_TRUE(runUntil([&] { return !checked(); }));

    // Without a token the board page cannot be asked for.
    MenuBarItems::Item twoOfYou;
    twoOfYou.action = MenuBarItems::Action::twoOfYou;
    menu.perform(twoOfYou);
    EXPECT_FALSE(model.isPresentingBoardPage());

    ASSERT_TRUE(trigger(QStringLiteral("Quit quillet")));
    EXPECT_TRUE(terminated);
}

// A tray host holds the actions it was shown: rows that come, go or change
// (a check mark, the call rows) leave every other action as it was, and an
// action taken before the change still does what it says.
TEST_F(MenuBarMenuTest, ActionsOutliveTheRowsThatComeGoAndChangeAroundThem)
{
    AppModel &model = device.launch();
    bool terminated = false;
    bool canCall = false;
    MenuBarMenu::Hooks hooks;
    hooks.terminate = [&] { terminated = true; };
    hooks.hasLinkHandler = [&](const QString &) { return canCall; };
    MenuBarMenu menu(model, hooks);
    QMenu &shown = *menu.menu();

    const QPointer<QAction> quit = actionTitled(shown, QStringLiteral("Quit quillet"));
    const QPointer<QAction> desktop = actionTitled(shown, QStringLiteral("Show Board on Desktop"));
    const QPointer<QAction> open = actionTitled(shown, QStringLiteral("Open Board"));
    ASSERT_TRUE(quit && desktop && open);

    // A check mark turns.
    model.setShowsBoardOnDesktop(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop || !desktop->isChecked(); }, 5000));
    ASSERT_TRUE(desktop) << "the menu made its actions again";
    // Rows come (the desktop can open call links now) as the menu opens, and go again.
    canCall = true;
    emit shown.aboutToShow();
    EXPECT_EQ(texts(shown), QStringList({"Not on a board yet", "—", "Open Board", "Quick Note", "—",
                                         "Call your person", "Message your person", "—",
                                         "Show Board on Desktop", "—", "Quit quillet"}));
    canCall = false;
    emit shown.aboutToShow();
    EXPECT_EQ(texts(shown), QStringList({"Not on a board yet", "—", "Open Board", "Quick Note", "—",
                                         "Show Board on Desktop", "—", "Quit quillet"}));

    ASSERT_TRUE(quit && open) << "the menu made its actions again";
    EXPECT_EQ(actionTitled(shown, QStringLiteral("Quit quillet")), quit.data());
    quit->trigger();
    EXPECT_TRUE(terminated);
}

// With no hook, the rows ask this session's own association folders, and ask
// again each time the menu opens: an application installed meanwhile brings
// its row.
TEST_F(MenuBarMenuTest, CallRowsFollowTheDesktopsLinkHandlers)
{
    QTemporaryDir folders;
    ASSERT_TRUE(folders.isValid());
    const std::vector<std::pair<const char *, QString>> environment{
        {"XDG_CONFIG_HOME", folders.filePath("config")},
        {"XDG_CONFIG_DIRS", folders.filePath("etc")},
        {"XDG_DATA_HOME", folders.filePath("data")},
        {"XDG_DATA_DIRS", folders.filePath("share")},
    };
    std::vector<std::pair<const char *, QByteArray>> saved;
    for (const auto &[name, value] : environment) {
        saved.emplace_back(name, qgetenv(name));
        qputenv(name, value.toLocal8Bit());
    }
    // xdg-open is there to hand links to (a stand-in that does nothing).
    QDir().mkpath(folders.filePath("bin"));
    QFile opener(folders.filePath("bin/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    saved.emplace_back("PATH", qgetenv("PATH"));
    qputenv("PATH", folders.filePath("bin").toLocal8Bit() + ':' + qgetenv("PATH"));
    const auto install = [&](const char *file, const char *type) {
        QDir().mkpath(folders.filePath("data/applications"));
        QFile entry(folders.filePath(QStringLiteral("data/applications/") + QString::fromLatin1(file)));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=x\nExec=x %u\nMimeType=") + type +
                    ";\n");
    };
    const auto rows = [](const QMenu &menu) {
        QStringList calls;
        for (const QAction *action : menu.actions())
            if (action->text().endsWith(QStringLiteral(" your person")))
                calls << action->text();
        return calls;
    };

    AppModel &model = device.launch();
    MenuBarMenu::Hooks hooks;
    {
        MenuBarMenu menu(model, hooks);
        EXPECT_EQ(rows(*menu.menu()), QStringList()) << "nothing here opens tel: or sms: links";
    }
    install("phone.desktop", "x-scheme-handler/tel");
    MenuBarMenu menu(model, hooks);
    EXPECT_EQ(rows(*menu.menu()), QStringList({"Call your person"}));
    install("texts.desktop", "x-scheme-handler/sms");
    emit menu.menu()->aboutToShow();
    EXPECT_EQ(rows(*menu.menu()), QStringList({"Call your person", "Message your person"}));

    for (const auto &[name, value] : saved) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

// The call rows as a person meets them in the real menu (no hooks): each is
// offered only where this desktop opens its link, that is an application
// for its scheme and xdg-open to hand the link to; the row then opens the
// link to the other person's handle, or the bare scheme when none is set.
TEST_F(MenuBarMenuTest, CallRowsAreOfferedOnlyWhereSomethingOpensTheirLinks)
{
    struct Case {
        bool handler;
        bool xdgOpen;
        QString handle;
        QStringList rows;
        QString called; // what "Call …" hands xdg-open
    };
    const QStringList both{"Call your person", "Message your person"};
    const std::vector<Case> cases{
        {false, false, QString(), {}, {}},
        {false, true, QStringLiteral("+33 1"), {}, {}},
        {true, false, QStringLiteral("+33 1"), {}, {}},
        {true, false, QString(), {}, {}},
        {true, true, QStringLiteral("+33 1"), both, QStringLiteral("tel:+33%201")},
        {true, true, QString(), both, QStringLiteral("tel:")},
    };
    AppModel &model = device.launch();
    const QByteArray savedPath = qgetenv("PATH");
    std::vector<std::pair<const char *, QByteArray>> saved;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
        saved.emplace_back(name, qgetenv(name));

    for (const Case &c : cases) {
        const std::string what = std::string(c.handler ? "a handler" : "no handler") +
                                 (c.xdgOpen ? ", xdg-open" : ", no xdg-open") +
                                 (c.handle.isEmpty() ? ", no handle" : ", a handle");
        QTemporaryDir folders;
        ASSERT_TRUE(folders.isValid());
        for (const auto &[name, value] : saved)
            qputenv(name, folders.filePath(QString::fromLatin1(name).toLower()).toLocal8Bit());
        if (c.handler) {
            const QString applications = folders.filePath("xdg_data_home/applications");
            QDir().mkpath(applications);
            QFile entry(applications + QStringLiteral("/phone.desktop"));
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\nType=Application\nName=Phone\nExec=phone %u\n"
                        "MimeType=x-scheme-handler/tel;x-scheme-handler/sms;\n");
        }
        // $PATH holds only a folder of the case's own, with a stand-in
        // xdg-open in it that writes down the link it is handed.
        const QString bin = folders.filePath("bin"), said = folders.filePath("opened");
        QDir().mkpath(bin);
        if (c.xdgOpen) {
            QFile opener(bin + QStringLiteral("/xdg-open"));
            ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
            opener.write(("#!/bin/sh\nprintf '%s' \"$1\" > '" + said + "'\n").toUtf8());
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", bin.toLocal8Bit());

        MenuBarMenu::Hooks hooks;
        hooks.partnerHandle = [&] { return c.handle; };
        MenuBarMenu menu(model, hooks);
        QStringList rows;
        QAction *call = nullptr;
        for (QAction *action : menu.menu()->actions())
            if (action->text().endsWith(QStringLiteral(" your person"))) {
                rows << action->text();
                if (action->text().startsWith(QStringLiteral("Call ")))
                    call = action;
            }
        EXPECT_EQ(rows, c.rows) << what;
        if (call) {
            call->trigger();
            QFile opened(said);
            EXPECT_TRUE(QTest::qWaitFor([&] { return opened.exists() && opened.size() > 0; }, 10'000))
                << what;
            ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(opened.readAll()), c.called) << what;
        }
        qputenv("PATH", savedPath);
    }
    for (const auto &[name, value] : saved) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

// Quitting while the outbox would not take an edit says the edit is kept and
// goes out at the next start.
TEST_F(MenuBarMenuTest, QuitWithAHeldChangeSaysItIsKept)
{
    const QString token = QStringLiteral("pl1.couple-1.a.s3cretalpha");
    room.addDevice(token);
    device.storeToken(token);
    // A file where the outbox folder belongs: the outbox will not open.
    const QString outbox =
        AppPaths{device.dir.filePath(QStringLiteral("data"))}.outbox(QStringLiteral("couple-1"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(outbox).path()));
    QFile blocker(outbox);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    AppModel &model = device.launch();
    ASSERT_TRUE(runUntil([&] { return model.outboxTrouble(); }));

    QStringList said;
    MenuBarMenu::Hooks hooks;
    hooks.terminate = [] {};
    hooks.sayOnQuit = [&](const QString &notice) { said << notice; };
    MenuBarMenu menu(model, hooks);
    MenuBarItems::Item quit;
    quit.action = MenuBarItems::Action::quit;

    model.editor().stageUpsert(noteItem(Date{1800000000}), true);
    device.sendDraft();
    ASSERT_EQ(model.heldBatchCount(), 1);
    menu.perform(quit);
    EXPECT_EQ(said, QStringList{QStringLiteral(
                        "1 change couldn't be sent yet; it's kept on this computer and goes out "
                        "when quillet opens again")});
}

TEST_F(MenuBarMenuTest, LabelOpensTheBoardWindowOnLaterEditorRequestsOnly)
{
    AppModel &model = device.launch();
    model.requestEditor(); // before the label exists: not its business
    MenuBarLabel label(model);
    QSignalSpy opens(&label, &MenuBarLabel::openBoardWindow);
    EXPECT_EQ(label.iconName(), "heart");
    EXPECT_FALSE(label.icon().isNull());
    EXPECT_EQ(opens.count(), 0);

    model.requestEditor();
    model.requestEditor();
    EXPECT_EQ(opens.count(), 2);
}

// The three hearts as the tray gets them: the half heart inks its left half
// as the full one does and its right half as the outline does.
TEST(MenuBarLabelPictures, TheHalfHeartIsFullOnTheLeftAndAnOutlineOnTheRight)
{
    const auto inked = [](const QString &name) {
        const QImage picture =
            MenuBarLabel::iconNamed(name).pixmap(64).toImage().convertToFormat(QImage::Format_ARGB32);
        QPoint halves; // x: the left half's inked pixels, y: the right half's
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) >= 128)
                    (x < picture.width() / 2 ? halves.rx() : halves.ry()) += 1;
        return halves;
    };
    const QPoint outline = inked(QStringLiteral("heart")),
                 half = inked(QStringLiteral("heart.lefthalf.filled")),
                 full = inked(QStringLiteral("heart.fill"));
    EXPECT_GT(full.x(), 2 * outline.x());
    EXPECT_NEAR(half.x(), full.x(), full.x() / 20);
    EXPECT_NEAR(half.y(), outline.y(), outline.y() / 10);
}

TEST(MenuBarMenuText, AnAmpersandInANameShowsAsWritten)
{
    // A paired board whose other person calls themselves "R&B": a menu would
    // read "&B" as a mnemonic and show "RB".
    MenuBarItems::Facts facts;
    facts.hasToken = true;
    facts.partner = PartnerID::b;
    facts.presence.me = PartnerID::a;
    facts.presence.paired = {PartnerID::a, PartnerID::b};
    facts.presence.names.insert(PartnerID::b, QStringLiteral("R&B"));
    facts.canCall = true;
    facts.canMessage = true;
    QMenu menu;
    MenuBarMenu::fill(menu, MenuBarItems::items(facts), [](const MenuBarItems::Item &) {});
    QStringList shown;
    for (const QAction *action : menu.actions())
        if (!action->isSeparator())
            shown << action->iconText(); // the title as a menu draws it, mnemonics taken out
    for (const char *title : {"Send R&B Our Link\u2026", "Call R&B", "Message R&B"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(title))) << title << "\n"
                                                              << shown.join(" | ").toStdString();
}
