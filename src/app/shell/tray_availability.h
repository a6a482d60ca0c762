#pragma once

#include <QObject>
#include <QTimer>

class QDBusServiceWatcher;

namespace quillet {

// Whether the desktop shows tray icons, followed live: a StatusNotifierItem
// host registered with org.kde.StatusNotifierWatcher on the session bus, or an
// XEmbed tray owning the X selection _NET_SYSTEM_TRAY_S<screen>.
//
// This is QSystemTrayIcon::isSystemTrayAvailable()'s question, asked without
// Qt: Qt settles the StatusNotifierItem half once per process, the first time
// a tray icon is made or the question is asked, so a host that appears later
// would never be used if Qt were asked before it came.
class TrayAvailability : public QObject {
    Q_OBJECT
public:
    explicit TrayAvailability(QObject *parent = nullptr);

    bool isAvailable() const { return m_available; }

    // Asks the bus and the X server now.
    static bool check();

signals:
    void availableChanged(bool available);

private slots:
    void recheck();

private:
    bool m_available = false;
    QDBusServiceWatcher *m_watcher = nullptr;
    // XEmbed trays announce themselves on the root window, which Qt does not
    // pass on: while there is no tray, look again now and then.
    QTimer m_poll;
};

} // namespace quillet
