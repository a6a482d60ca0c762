#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

namespace quillet {

// The app's icon in the system tray (a StatusNotifierItem), there for the
// app's whole run. It only carries what it is given, the picture and the
// menu, and reports a click on the icon itself; the app decides both.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    explicit MenuBarExtra(QObject *parent = nullptr);
    ~MenuBarExtra() override;

    void setIcon(const QIcon &icon);
    // Installs `menu` as the icon's menu; the caller keeps ownership.
    void setMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // Whether the system shows tray icons at all.
    static bool isTrayAvailable();

signals:
    // The icon itself was clicked (not its menu).
    void clicked();

private:
    QSystemTrayIcon *m_tray = nullptr;
    QPointer<QMenu> m_menu;
};

} // namespace quillet
