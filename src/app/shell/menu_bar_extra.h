#pragma once

#include "app/shell/menu_bar_icon.h"

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quillet {

// What the tray icon and its menu show.
struct MenuBarState {
    bool isConnected = false;     // this computer's room connection is up
    bool isPartnerOnline = false; // the other person is online in the room
    bool hasToken = false;        // this computer is on a board
    bool showsBoardOnDesktop = true;

    friend bool operator==(const MenuBarState &, const MenuBarState &) = default;
};

// The app's icon in the system tray (a StatusNotifierItem) and its menu,
// there for the app's whole run: it shows at a glance whether this computer
// is connected and the other person online, and carries the everyday
// commands. It only reports what was chosen; the app acts on it.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    explicit MenuBarExtra(QObject *parent = nullptr);
    ~MenuBarExtra() override;

    void update(const MenuBarState &state);
    const MenuBarState &state() const { return m_state; }
    MenuBarIcon::Symbol symbol() const
    {
        return MenuBarIcon::symbol(m_state.isConnected, m_state.isPartnerOnline);
    }

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // Whether the system shows tray icons at all.
    static bool isTrayAvailable();

signals:
    void openBoardChosen();
    void quickNoteChosen();
    void showBoardOnDesktopChosen(bool on);
    void twoOfYouChosen();
    void quitChosen();

private:
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_desktop = nullptr;
    QAction *m_twoOfYou = nullptr;
    MenuBarState m_state;
    bool m_updatedOnce = false;
};

} // namespace quillet
