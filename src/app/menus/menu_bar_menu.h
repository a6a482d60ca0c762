#pragma once

#include "menu_bar_items.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QMenu;

namespace quillet {

class AppModel;

// The tray's pull-down menu: the rows of MenuBarItems as a QMenu, kept in
// step with the model (its actions changed in place, never made again), and
// the actions they run. The shell
// installs menu() into its QSystemTrayIcon and supplies the hooks that reach
// outside the model (its windows, the updater, the settings, the desktop).
class MenuBarMenu : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Brings the application forward and opens the board window.
        std::function<void()> bringForward;
        // A person-started update check; unset hides "Check for Updates…".
        std::function<void()> checkForUpdates;
        // Whether the updater is running, read at each rebuild; unset: it is
        // whenever checkForUpdates is set.
        std::function<bool()> isUpdaterStarted;
        // The stored "partnerHandle" setting.
        std::function<QString()> partnerHandle;
        // Opens a call link with the desktop; unset: xdg-open.
        std::function<void(const QString &)> openLink;
        // Whether the desktop has an application for links of a scheme,
        // asked as the menu is made and each time it opens; unset: the
        // desktop's associations (LinkHandlers).
        std::function<bool(const QString &scheme)> hasLinkHandler;
        // Ends the application after the model's shutdown; unset: QCoreApplication::quit.
        std::function<void()> terminate;
        // Tells the person, on the way out, what quitting leaves waiting (the
        // model's quitNotice); unset: only the log says it.
        std::function<void(const QString &)> sayOnQuit;
    };

    MenuBarMenu(AppModel &model, Hooks hooks, QObject *parent = nullptr);
    ~MenuBarMenu() override;

    QMenu *menu() const { return m_menu.get(); }
    // The rows as the menu now shows them.
    const std::vector<MenuBarItems::Item> &rows() const { return m_rows; }
    // Runs a row's action, reading the model again first (a row chosen after
    // its condition lapsed does nothing).
    void perform(const MenuBarItems::Item &item);
    // Brings the QMenu to the model's current facts.
    void rebuild();

    // Shows `rows` in `menu` as actions (submenus, separators, check marks),
    // each running `perform` with its row when chosen. The actions a call
    // made stay in the menu for later calls, changed in place or hidden.
    static void fill(QMenu &menu, const std::vector<MenuBarItems::Item> &rows,
                     const std::function<void(const MenuBarItems::Item &)> &perform);

private:
    void open(const QString &scheme);
    void bringForward();
    // Asks the desktop again which call links it can open.
    void askForLinkHandlers();

    AppModel &m_model;
    Hooks m_hooks;
    std::unique_ptr<QMenu> m_menu;
    std::vector<MenuBarItems::Item> m_rows;
    bool m_rebuildQueued = false;
    bool m_canCall = false;
    bool m_canMessage = false;
};

} // namespace quillet
