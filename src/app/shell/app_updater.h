#pragma once

#include "app/shell/update_framework.h"
#include "core/support/clock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillet {

class UserDefaults;

// The updater's waits: a background check every 600 s, a held-back install
// retried every 60 s, a found build rescued after 1800 s.
struct UpdaterTiming {
    std::chrono::milliseconds poll{600'000};
    std::chrono::milliseconds retry{60'000};
    double rescueAfterSeconds = 1800;
};

// Drives the update framework: checks at start and every 600 s, holds a ready
// build back until the app is quiet (the quiet rule comes from the app), and
// rescues a build that was found but never got ready by quitting so it
// installs. Before it quits for an update it remembers whether the editor was
// open, so the next launch opens it again.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    // What the updater does to the app; the defaults act on this process.
    struct AppActions {
        // Whether a window whose identifier begins with "board" is visible.
        std::function<bool()> editorIsVisible;
        // Arranges for the app to start again once this process has ended.
        std::function<void()> relaunchAfterQuitting;
        // Asks the app to quit.
        std::function<void()> terminate;
    };

    AppUpdater(UserDefaults &defaults, const Clock &clock, AppActions actions, UpdaterTiming timing = {},
               QObject *parent = nullptr);
    ~AppUpdater() override;

    // Starts `framework` once; later calls change nothing, the quiet rule included.
    void start(std::unique_ptr<UpdateFramework> framework, std::function<bool()> isQuiet);
    // The running framework, for the menus' user-started check (null until
    // started, and for good when it could not start).
    UpdateFramework *controller() const { return m_controller.get(); }
    bool isQuiet() const { return m_isQuiet(); }

    // Reads "reopenEditorAfterUpdate": true once after an update that quit
    // with the editor open (the key is then removed), else false.
    static bool editorWasOpenBeforeUpdate(UserDefaults &defaults);

    // The framework's reports (public so a framework or a test can deliver them).
    void updateFound(const QString &version);
    void updateReady(const QString &version, std::function<void()> installNow);
    void updateAborted(const QString &error);

    // One tick of the background check.
    void pollTick();

    bool hasPendingInstall() const { return bool(m_pendingInstall); }
    bool isRetryScheduled() const { return m_retry.isActive(); }
    bool isPolling() const { return m_poll.isActive(); }

    // This process's own actions: the editor window by its identifier, the
    // waiter script that starts `launchPath` again, the application's quit.
    static AppActions actionsForThisProcess(const QString &launchPath);
    // The script that waits for process $1 to end and then starts $2.
    static QString waiterScript();

private:
    void installWhenQuiet();
    void recoverIfStuck();
    void rememberEditor();

    struct Found {
        QString version;
        Date at;
    };

    UserDefaults &m_defaults;
    const Clock &m_clock;
    AppActions m_actions;
    UpdaterTiming m_timing;
    std::unique_ptr<UpdateFramework> m_controller;
    bool m_startCalled = false;
    std::function<bool()> m_isQuiet = [] { return true; };
    std::function<void()> m_pendingInstall;
    QTimer m_retry;
    QTimer m_poll;
    std::optional<Found> m_found;
};

} // namespace quillet
