#pragma once

#include "app/shell/board_commands.h"
#include "app/shell/login_item.h"
#include "app/shell/menu_bar_extra.h"
#include "core/support/task_handle.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

namespace quillet {

class AppModel;
class EditorWindow;
class SleepWatcher;
struct AppEnvironment;

// The application's scenes over the one model: the editor window "board"
// with the board commands, and the tray icon with its menu. It keeps both in
// step with the model and carries out what they ask.
class QuilletApp : public QObject {
    Q_OBJECT
public:
    explicit QuilletApp(AppModel &model, QObject *parent = nullptr);
    ~QuilletApp() override;

    EditorWindow &editorWindow() { return *m_editor; }
    MenuBarExtra &menuBar() { return m_menuBar; }

    // Opens a window scene by its identifier ("board": the editor), raised and active.
    void openWindow(const QString &identifier);
    // Brings the app forward: the editor window, raised and active.
    void activate();

    // Plugs the shell into the model's seams before the model is made: the
    // desktop windows, over the model `model` points to once it exists, and
    // opening at login through `loginItem`.
    static void plugInto(AppEnvironment &environment, std::shared_ptr<QPointer<AppModel>> model,
                         SleepWatcher *sleep, LoginItem loginItem = LoginItem());

    // Asks the person whether this computer should take up the board of a
    // link's token (leaving the one it is on); true to go ahead.
    QCoro::Task<bool> confirmBoardMove();

    static BoardCommandState commandState(const AppModel &model);
    static MenuBarState menuBarState(const AppModel &model);

private:
    void perform(BoardCommand command);
    void quitFromMenu();
    void updateCommands();
    void updateMenuBar();

    AppModel &m_model;
    std::unique_ptr<EditorWindow> m_editor;
    MenuBarExtra m_menuBar;
    TaskHandle<> m_sendTask;
};

} // namespace quillet
