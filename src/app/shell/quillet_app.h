#pragma once

#include "app/onboarding/permission_rows_view.h"
#include "app/shell/board_commands.h"
#include "app/shell/login_item.h"
#include "app/shell/menu_bar_extra.h"
#include "core/support/task_handle.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStackedLayout>

#include <memory>
#include <optional>

namespace quillet {

class AnimationDriver;
class AppModel;
class AppUpdater;
class BoardPage;
class EditorWindow;
class MenuBarLabel;
class MenuBarMenu;
class Sleeping;
class SleepWatcher;
struct AppEnvironment;

// The application's scenes over the one model: the editor window "board"
// with the board commands, and the tray icon with its menu. It keeps both in
// step with the model and carries out what they ask. The window shows the
// first-run card while this computer holds no device token, and the editor,
// with the onboarding card over it, once it does.
class QuilletApp : public QObject {
    Q_OBJECT
public:
    // `updater`: the tray's "Check for Updates…" runs its user-started check
    // (the row is there only while it runs).
    explicit QuilletApp(AppModel &model, AppUpdater *updater = nullptr, QObject *parent = nullptr);
    ~QuilletApp() override;

    EditorWindow &editorWindow() { return *m_editor; }
    MenuBarExtra &menuBar() { return m_menuBar; }
    MenuBarMenu &trayMenu() { return *m_trayMenu; }
    MenuBarLabel &trayLabel() { return *m_trayLabel; }

    // Once the launch has run: on a desktop without a tray there is no heart
    // to open the board window from, so it opens by itself.
    void finishLaunching();

    // Opens a window scene by its identifier ("board": the editor), raised and active.
    void openWindow(const QString &identifier);
    // Brings the app forward: the editor window, raised and active;
    // `userTime` is the X server time of the input that asked (0: unknown).
    void activate(quint32 userTime = 0);

    // The app is ending: notes being kept are settled now, in one step,
    // while the model still takes what they change. Runs at aboutToQuit,
    // before the model shuts down; the windows go later and change nothing.
    void settleNotes();

    // Plugs the shell into the model's seams before the model is made: the
    // desktop windows, over the model `model` points to once it exists, and
    // opening at login through `loginItem`.
    static void plugInto(AppEnvironment &environment, std::shared_ptr<QPointer<AppModel>> model,
                         SleepWatcher *sleep, LoginItem loginItem = LoginItem());

    // Asks the person whether this computer should take up the board of a
    // link's token (leaving the one it is on); true to go ahead.
    QCoro::Task<bool> confirmBoardMove();

    static BoardCommandState commandState(const AppModel &model);
    // What the permission rows read and do, from the model's permissions,
    // location sharing and contacts access.
    static PermissionRowsView::Source permissionSource(AppModel &model);

private:
    void perform(BoardCommand command);
    void updateCommands();
    // Shows the first-run card or the editor, as the token says.
    void updateContent();
    // The permission rows on show read their source again.
    void refreshPermissionRows();
    // Lays the page about the two of you over the editor while the model
    // presents it and this computer holds a token; takes it away otherwise.
    void updateBoardPage();

    AppModel &m_model;
    std::shared_ptr<Sleeping> m_sleeper;
    std::unique_ptr<EditorWindow> m_editor;
    MenuBarExtra m_menuBar;
    std::unique_ptr<MenuBarLabel> m_trayLabel;
    std::unique_ptr<MenuBarMenu> m_trayMenu;
    std::optional<bool> m_showsEditor; // what the window shows: the editor, or the first-run card
    TaskHandle<> m_sendTask;
    QPointer<QStackedLayout> m_contentStack; // the editor and the cards over it
    QPointer<BoardPage> m_boardPage;
    AppUpdater *m_updater = nullptr;
    // Moves the card asking whether to move boards.
    std::unique_ptr<AnimationDriver> m_questionDriver;
};

} // namespace quillet
