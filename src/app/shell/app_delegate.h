#pragma once

#include "app/shell/app_name.h"
#include "app/shell/update_framework.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace quillet {

class AppModel;
class AppUpdater;
class GlobalShortcut;
class UserDefaults;

// Runs the launch sequence (the former-name move, the updater, the model, the
// editor's reopening after an update, the quick-note shortcut), hands opened
// links to their handlers, and shuts the model down when the app ends.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Who takes a link: deep links of the app's scheme and web links of the
    // product's site. Pairing supplies them; until then a link is only logged.
    struct LinkHandlers {
        std::function<void(const QUrl &)> deepLink;
        std::function<void(const QUrl &)> universalLink;
    };

    struct Parts {
        AppModel *model = nullptr;
        UserDefaults *defaults = nullptr;
        AppUpdater *updater = nullptr;
        GlobalShortcut *shortcut = nullptr; // may be null (no X display)
        AppName::Environment rename;
        // Builds the update framework the updater starts.
        std::function<std::unique_ptr<UpdateFramework>()> makeUpdateFramework;
        // Brings the app forward (the editor window raised and active);
        // `userTime` is the X server time of the input that asked, 0 if unknown.
        std::function<void(quint32 userTime)> activate;
    };

    explicit AppDelegate(Parts parts, QObject *parent = nullptr);

    void setLinkHandlers(LinkHandlers handlers) { m_links = std::move(handlers); }

    void applicationDidFinishLaunching();
    // Links the app was opened with, in order; each goes to its handler.
    void open(const QList<QUrl> &urls);
    // A web page handed over as a browsing activity: true when taken.
    bool continueBrowsing(const QUrl &webPage);
    // Closing the editor leaves the app running in the tray.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    void applicationWillTerminate();

    // The quick-note shortcut's handler; `userTime` as for Parts::activate.
    void quickNote(quint32 userTime = 0);

    // The updater's quiet rule: the app is not active and the editor holds no
    // staged operations.
    static bool isQuiet(const AppModel &model);

private:
    Parts m_parts;
    LinkHandlers m_links;
    bool m_launched = false;
    bool m_terminated = false;
};

} // namespace quillet
