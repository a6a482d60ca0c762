#pragma once

#include "app/shell/tray_availability.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

namespace quillet {

// The app's icon in the system tray (a StatusNotifierItem, or an XEmbed tray
// icon), there for the app's whole run while the desktop has a tray. It only
// carries what it is given, the picture and the menu, and reports a click on
// the icon itself; the app decides both. The icon is made once a tray is
// there and follows the tray coming and going.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    explicit MenuBarExtra(QObject *parent = nullptr);
    ~MenuBarExtra() override;

    void setIcon(const QIcon &icon);
    QIcon icon() const { return m_icon; }
    // Installs `menu` as the icon's menu; the caller keeps ownership.
    void setMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }
    // The icon in the tray; null while the desktop has no tray.
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // Whether the desktop shows tray icons now.
    bool isTrayAvailable() const { return m_availability.isAvailable(); }

signals:
    // The icon itself was clicked (not its menu).
    void clicked();
    void trayAvailableChanged(bool available);

private:
    void followTray(bool available);
    // The icon as the tray gets it: on a solid backdrop in an XEmbed tray
    // while no compositing manager runs.
    QIcon shownIcon() const;

    TrayAvailability m_availability;
    QPointer<QSystemTrayIcon> m_tray;
    QIcon m_icon;
    QPointer<QMenu> m_menu;
};

} // namespace quillet
