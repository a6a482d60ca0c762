// The shell over a real application model on the X display: the desktop
// switch, the login entry, the menu commands, the quick-note shortcut and the
// delegate's launch and links.
#include "app/editor/board_editor_view.h"
#include "app/menus/board_page.h"
#include "app/menus/menu_bar_label.h"
#include "app/menus/menu_bar_menu.h"
#include "app/model/app_device.h"
#include "app/onboarding/first_run_view.h"
#include "app/onboarding/onboarding_overlay.h"
#include "app/onboarding/permission_rows_view.h"
#include "app/shell/app_delegate.h"
#include "app/shell/app_updater.h"
#include "app/shell/appcast_updater.h"
#include "app/shell/desktop_board_window.h"
#include "app/shell/desktop_board_windows.h"
#include "app/shell/editor_window.h"
#include "app/shell/global_shortcut.h"
#include "app/shell/quillet_app.h"
#include "app/shell/x11_desktop_hints.h"
#include "app/support/user_defaults.h"
#include "core/model/background_id.h"
#include "widgets/board/desktop_board_root.h"

#include "app_session.h"
#include "support/event_loop.h"
#include "support/log_capture.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// One computer's launch: a model with the shell plugged in, in a temporary
// data and settings folder, with an autostart folder of its own.
class ShellLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11DesktopHints::connection())
            GTEST_SKIP() << "needs an X display";
    }
    void TearDown() override { quit(); }

    // `updater`: the one the tray menu and the board page offer an update check from.
    AppModel &launch(AppUpdater *updater = nullptr)
    {
        AppEnvironment env;
        env.paths = AppPaths{dir.filePath("data")};
        env.defaults = std::make_shared<UserDefaults>(settingsPath());
        env.keychain = std::make_shared<KeychainStore>(keychain);
        env.clock = sleeper;
        env.sleeper = sleeper;
        env.network = &network;
        // Refused at once: the first-run check ends quickly.
        env.defaultServerURL = QUrl("http://127.0.0.1:9");
        defaults = env.defaults;
        QuilletApp::plugInto(env, handle, nullptr, loginItem());
        model = std::make_unique<AppModel>(std::move(env));
        *handle = model.get();
        app = std::make_unique<QuilletApp>(*model, updater);
        model->start();
        return *model;
    }

    // As the app ends: at aboutToQuit the notes settle, then the model shuts
    // down; the windows go after.
    void quit()
    {
        if (app)
            app->settleNotes();
        if (model)
            model->shutdown();
        app.reset();
        model.reset();
        quillet::test::runPostedWork(); // what the shutdown left on the loop runs
    }

    // The tray menu's row of that title, as the menu now shows it.
    QAction *trayRow(const QString &title) const
    {
        for (QAction *action : app->menuBar().menu()->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }

    QString settingsPath() const { return dir.filePath("config/settings.json"); }
    LoginItem loginItem() const { return LoginItem("/home/me/quillet", dir.filePath("autostart")); }
    int desktopWindows() const
    {
        auto *windows = dynamic_cast<DesktopBoardWindows *>(model->wallpaper());
        return windows ? windows->controller().windowCount() : -1;
    }

    QTemporaryDir dir;
    QNetworkAccessManager network;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{1800000000});
    std::shared_ptr<QPointer<AppModel>> handle = std::make_shared<QPointer<AppModel>>();
    std::shared_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QuilletApp> app;
};

TEST_F(ShellLaunch, TheDesktopSwitchShowsHidesAndPersists)
{
    AppModel &first = launch();
    EXPECT_TRUE(first.showsBoardOnDesktop());
    EXPECT_EQ(desktopWindows(), QGuiApplication::screens().size());
    auto *windows = dynamic_cast<DesktopBoardWindows *>(first.wallpaper());
    DesktopBoardWindow *window = windows->controller().window(windows->controller().displayIDs().first());
    auto *root = qobject_cast<DesktopBoardRoot *>(window->rootWidget());
    ASSERT_NE(root, nullptr) << "the window shows the board's desktop root";

    // The Board menu's toggle turns it off; the setting is saved.
    app->editorWindow().commands().action(BoardCommand::showBoardOnDesktop)->trigger();
    EXPECT_FALSE(first.showsBoardOnDesktop());
    EXPECT_EQ(desktopWindows(), 0);
    EXPECT_EQ(UserDefaults(settingsPath()).boolValue("showsBoardOnDesktop"), false);
    // The tray's toggle follows (the menu rebuilds once the event loop turns).
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QAction *row = trayRow("Show Board on Desktop");
        return row && row->isCheckable() && !row->isChecked();
    }));

    // The next launch keeps it off until the tray's toggle turns it on.
    quit();
    AppModel &second = launch();
    EXPECT_FALSE(second.showsBoardOnDesktop());
    EXPECT_EQ(desktopWindows(), 0);
    trayRow("Show Board on Desktop")->trigger();
    EXPECT_TRUE(second.showsBoardOnDesktop());
    EXPECT_EQ(desktopWindows(), QGuiApplication::screens().size());
    EXPECT_EQ(UserDefaults(settingsPath()).boolValue("showsBoardOnDesktop"), true);
}

TEST_F(ShellLaunch, TheTrayCarriesTheFullMenuAndTheLabelsPicture)
{
    AppModel &model = launch();
    // One menu: the full tray menu is the icon's menu.
    QMenu *menu = app->menuBar().menu();
    ASSERT_EQ(menu, app->trayMenu().menu());
    if (app->menuBar().trayIcon()) { // only on a desktop with a tray
        EXPECT_EQ(app->menuBar().trayIcon()->contextMenu(), menu);
    }
    QStringList shown, built;
    for (const QAction *action : menu->actions())
        shown.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    for (const auto &row : app->trayMenu().rows())
        built.append(row.kind == MenuBarItems::Item::Kind::separator ? QStringLiteral("-") : row.title);
    EXPECT_EQ(shown, built) << "the rows come from the tray menu";
    EXPECT_TRUE(shown.contains("Quit quillet"));
    EXPECT_FALSE(shown.contains(QString::fromUtf8("Check for Updates\u2026"))) << "no updater, no row";
    EXPECT_EQ(app->menuBar().icon().pixmap(16).toImage(),
              MenuBarLabel::iconNamed(app->trayLabel().iconName()).pixmap(16).toImage());

    // The model asking for the editor opens the board window, through the label.
    EXPECT_FALSE(app->editorWindow().isVisible());
    model.requestEditor();
    EXPECT_TRUE(app->editorWindow().isVisible());
}

// Stands in for an update framework that starts.
struct RunningFramework : UpdateFramework {
    void setCallbacks(Callbacks) override {}
    void start() override {}
    void checkInBackground() override {}
    void checkByUser() override {}
    bool sessionInProgress() const override { return false; }
};

TEST_F(ShellLaunch, TheUpdateCheckIsOfferedOnlyWhileTheUpdaterRuns)
{
    struct Case {
        const char *name;
        std::function<std::unique_ptr<UpdateFramework>(QNetworkAccessManager &)> framework;
        bool offered;
    };
    const Case cases[] = {
        {"no update feed set",
         [](QNetworkAccessManager &network) -> std::unique_ptr<UpdateFramework> {
             return std::make_unique<AppcastUpdater>(AppcastUpdater::Configuration{}, &network,
                                                     [](const QString &) {});
         },
         false},
        {"a running updater",
         [](QNetworkAccessManager &) -> std::unique_ptr<UpdateFramework> {
             return std::make_unique<RunningFramework>();
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults = std::make_shared<UserDefaults>(settingsPath());
        AppUpdater updater(*defaults, *sleeper, {});
        updater.start(c.framework(network), [] { return true; });
        AppModel &model = launch(&updater);
        app->trayMenu().rebuild();
        EXPECT_EQ(trayRow(QString::fromUtf8("Check for Updates\u2026")) != nullptr, c.offered);

        // The board page's footer, over the editor.
        model.adoptSession(CoupleToken(QStringLiteral("pl1.couple-1.a.s3cretalpha")));
        model.setPresentingBoardPage(true);
        auto *page = app->editorWindow().findChild<BoardPage *>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->findChild<QWidget *>("checkForUpdates") != nullptr, c.offered);
        quit();
    }
}

TEST_F(ShellLaunch, TheBoardWindowShowsTheFirstRunCardUntilATokenThenTheEditorUnderOnboarding)
{
    AppModel &model = launch();
    EXPECT_EQ(app->editorWindow().objectName(), "board");
    EXPECT_EQ(app->editorWindow().size(), QSize(1216, 820));
    ASSERT_NE(qobject_cast<FirstRunView *>(app->editorWindow().content()), nullptr) << "no token yet";

    model.adoptSession(CoupleToken(QStringLiteral("pl1.couple-1.a.s3cretalpha")));
    QWidget *content = app->editorWindow().content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(qobject_cast<FirstRunView *>(content), nullptr);
    EXPECT_NE(content->findChild<BoardEditorView *>(), nullptr) << "the editor, once a token is there";
    auto *overlay = content->findChild<OnboardingOverlay *>();
    ASSERT_NE(overlay, nullptr);

    // The overlay follows the step, over the editor; without one it takes no clicks.
    model.setOnboarding(AppModel::OnboardingStep::makeItYours);
    EXPECT_EQ(overlay->shownStep(), OnboardingSteps::Step::makeItYours);
    app->editorWindow().open();
    EXPECT_EQ(overlay->geometry(), content->rect()) << "laid over the whole editor";
    // Saved for a look: the make-it-yours card over the editor.
    const QDir out(QDir::current().filePath("shell-renders"));
    QDir().mkpath(out.path());
    app->editorWindow().grab().save(out.filePath("board_window_onboarding.png"));
    EXPECT_EQ(content->childAt(content->rect().center()) == nullptr, false);

    // The permission rows read the model's permissions, and read again when they change.
    auto *rows = overlay->findChild<PermissionRowsView *>();
    ASSERT_NE(rows, nullptr);
    model.permissions().setSharesMusic(false);
    EXPECT_EQ(rows->state(PermissionRows::Row::music), PermissionRows::State::off);
    model.permissions().setSharesMusic(true);
    // No player runs here: shared music has nothing to read, and the row says so.
    EXPECT_EQ(rows->state(PermissionRows::Row::music), PermissionRows::State::ask);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the rows made before
    const QWidget *musicRow =
        rows->findChild<QWidget *>(QStringLiteral("row%1").arg(int(PermissionRows::Row::music)));
    ASSERT_NE(musicRow, nullptr);
    const auto *line = musicRow->findChild<QLabel *>(QStringLiteral("line"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), PermissionRows::notHere(PermissionRows::Row::music, true));
    for (const QLabel *word : musicRow->findChildren<QLabel *>())
        EXPECT_NE(word->text(), QStringLiteral("\u2713 on"));
    for (const QAbstractButton *button : musicRow->findChildren<QAbstractButton *>())
        EXPECT_NE(button->text(), QStringLiteral("\u2713 on"));
    model.setContactsAccess(ContactCard::Access::denied);
    EXPECT_EQ(rows->state(PermissionRows::Row::faces), PermissionRows::State::denied);
    EXPECT_EQ(rows->state(PermissionRows::Row::window), PermissionRows::State::ask) << "not sharing yet";

    model.setOnboarding(std::nullopt);
    EXPECT_FALSE(overlay->shownStep());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_NE(content->findChild<BoardEditorView *>(), nullptr) << "the same editor stays";
}

TEST_F(ShellLaunch, ThePermissionSourceReadsAndActsOnTheModel)
{
    AppModel &model = launch();
    const PermissionRowsView::Source source = QuilletApp::permissionSource(model);
    EXPECT_EQ(source.sharing(), model.location().sharing());
    source.setPrecision(PermissionRows::Precision::block);
    EXPECT_EQ(model.location().precision(), HerePrecision::block);
    EXPECT_EQ(source.precision(), PermissionRows::Precision::block);
    source.setPrecision(PermissionRows::Precision::neighbourhood);
    EXPECT_EQ(model.location().precision(), HerePrecision::neighbourhood);

    model.permissions().setSharesMusic(true);
    EXPECT_TRUE(source.sharesMusic());
    source.stopSharingMusic();
    EXPECT_FALSE(model.permissions().sharesMusic());
    EXPECT_FALSE(source.anyPlayerDenied());

    using Access = PermissionRows::ContactsAccess;
    for (const auto &[access, shown] : std::vector<std::pair<ContactCard::Access, Access>>{
             {ContactCard::Access::notDetermined, Access::notDetermined},
             {ContactCard::Access::denied, Access::denied},
             {ContactCard::Access::authorized, Access::authorized},
             {ContactCard::Access::limited, Access::limited}}) {
        model.setContactsAccess(access);
        EXPECT_EQ(source.contactsAccess(), shown);
    }
    EXPECT_EQ(int(source.notifications()), int(model.permissions().notifications()));
}

TEST_F(ShellLaunch, TheAutostartEntryIsWrittenOnceOnTheFirstLaunch)
{
    LogCapture log;
    launch();
    EXPECT_EQ(loginItem().status(), LoginItem::Status::enabled);
    EXPECT_TRUE(log.contains("registered to open at login"));

    // The person removes it; later launches leave it removed.
    QFile::remove(loginItem().entryPath());
    quit();
    launch();
    EXPECT_FALSE(QFile::exists(loginItem().entryPath()));
    EXPECT_EQ(defaults->boolValue("didOfferLaunchAtLogin"), true);
}

TEST_F(ShellLaunch, MenuCommandsFollowTheEditorAndTheToken)
{
    AppModel &model = launch();
    BoardCommandActions &commands = app->editorWindow().commands();
    for (BoardCommand command : allBoardCommands)
        EXPECT_EQ(commands.action(command)->isEnabled(),
                  BoardCommands::isEnabled(command, QuilletApp::commandState(model)))
            << BoardCommands::title(command).toStdString();
    EXPECT_FALSE(commands.action(BoardCommand::send)->isEnabled());
    EXPECT_FALSE(commands.action(BoardCommand::draw)->isEnabled()) << "not on a board yet";

    model.editor().stageBackground(BackgroundID::sage);
    EXPECT_TRUE(commands.action(BoardCommand::send)->isEnabled());
    EXPECT_TRUE(commands.action(BoardCommand::undo)->isEnabled());
    commands.action(BoardCommand::undo)->trigger();
    EXPECT_TRUE(model.editor().draftOps().empty()) << "the editor's own undo";
    EXPECT_TRUE(commands.action(BoardCommand::redo)->isEnabled());

    // A command whose rule does not hold does nothing, even when triggered.
    commands.action(BoardCommand::twoOfYou)->trigger();
    EXPECT_FALSE(model.isPresentingBoardPage());
    const qint64 markers = model.markerRequest();
    commands.action(BoardCommand::draw)->trigger();
    EXPECT_EQ(model.markerRequest(), markers);

    model.requestQuickNote(QStringLiteral("left by a link"));
    const qint64 notes = model.quickNoteRequest();
    commands.action(BoardCommand::quickNote)->trigger();
    EXPECT_EQ(model.quickNoteRequest(), notes + 1);
    EXPECT_EQ(model.quickNoteText(), std::nullopt) << "an empty quick note";
}

TEST_F(ShellLaunch, CtrlAltNRaisesTheAppAndAsksForAnEmptyQuickNote)
{
    AppModel &model = launch();
    AppUpdater updater(*defaults, *sleeper, {});
    std::unique_ptr<GlobalShortcut> shortcut(GlobalShortcut::quickNote());
    AppDelegate::Parts parts;
    parts.model = &model;
    parts.defaults = defaults.get();
    parts.updater = &updater;
    parts.shortcut = shortcut.get();
    parts.rename = AppName::Environment::current(*defaults);
    parts.rename.installPath = dir.filePath("quillet"); // not the former name: nothing moves
    parts.activate = [this](quint32 userTime) { app->activate(userTime); };
    AppDelegate delegate(parts);
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(shortcut->isRegistered());
    EXPECT_FALSE(app->editorWindow().isVisible());

    model.requestQuickNote(QStringLiteral("left by a link"));
    const qint64 before = model.quickNoteRequest();
    QSignalSpy asked(&model, &AppModel::quickNoteRequestChanged);
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "ctrl+alt+n"}), 0);
    ASSERT_TRUE(asked.wait(3000));
    EXPECT_EQ(model.quickNoteRequest(), before + 1);
    EXPECT_EQ(model.quickNoteText(), std::nullopt);
    EXPECT_TRUE(app->editorWindow().isVisible()) << "the app comes forward";
}

TEST_F(ShellLaunch, TheDelegateHandsLinksOnInOrderAndReopensTheEditorOnceAfterAnUpdate)
{
    AppModel &model = launch();
    defaults->setBool("reopenEditorAfterUpdate", true);
    AppUpdater updater(*defaults, *sleeper, {});
    AppDelegate::Parts parts;
    parts.model = &model;
    parts.defaults = defaults.get();
    parts.updater = &updater;
    parts.rename = AppName::Environment::current(*defaults);
    parts.rename.installPath = dir.filePath("quillet");
    parts.activate = [this](quint32 userTime) { app->activate(userTime); };
    AppDelegate delegate(parts);
    QList<QUrl> deep, web;
    delegate.setLinkHandlers(
        {[&](const QUrl &url) { deep.append(url); }, [&](const QUrl &url) { web.append(url); }});

    const qint64 requests = model.editorRequest();
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(model.editorRequest(), requests + 1);
    EXPECT_TRUE(app->editorWindow().isVisible()) << "reopened after the update";
    EXPECT_FALSE(AppUpdater::editorWasOpenBeforeUpdate(*defaults)) << "only once";

    delegate.open({QUrl("plimsy://join?i=1"), QUrl("https://example.org/for/x?i=2"),
                   QUrl("plimsy://note?t=a"), QUrl("ftp://nope")});
    EXPECT_EQ(deep, (QList<QUrl>{QUrl("plimsy://join?i=1"), QUrl("plimsy://note?t=a")}));
    EXPECT_EQ(web, QList<QUrl>{QUrl("https://example.org/for/x?i=2")});
    EXPECT_FALSE(delegate.continueBrowsing(QUrl()));
    EXPECT_FALSE(delegate.continueBrowsing(QUrl("plimsy://join")));
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    // Quiet only while nothing is staged (the test's app is not the active one).
    model.editor().stageBackground(BackgroundID::sage);
    EXPECT_FALSE(AppDelegate::isQuiet(model));
}

// What the X server shows of the board window before its first picture (or
// wherever the window is uncovered before it draws) is the window's own
// colour: the board's oat, as the first card's backdrop, not a flat grey.
TEST(EditorWindowOnTheServer, ShowsTheBoardsOatBeforeItDraws)
{
    xcb_connection_t *x = X11DesktopHints::connection();
    if (!x)
        GTEST_SKIP() << "needs an X display";
    EditorWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The server paints the window's own background over it (and asks
    // nobody to draw again).
    const auto id = xcb_window_t(window.winId());
    xcb_clear_area(x, 0, id, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    const QImage shown = grab(id);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)).name().toStdString(), "#e7d9c3");
}

} // namespace
