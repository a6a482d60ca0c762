/*
 * Passes on just the second half of logind's sleep signal, which is sent with true before
 * suspending and false after resuming.
 */
#include "sleep_watcher.h"

#include "core/support/logging.h"

namespace quillet {

SleepWatcher::SleepWatcher(QObject *parent) : SleepWatcher(QDBusConnection::systemBus(), parent) {}

SleepWatcher::SleepWatcher(const QDBusConnection &bus, QObject *parent) : QObject(parent)
{
    if (!bus.isConnected()) {
        qCDebug(lcWindow) << "sleep watcher: no bus, waking goes unnoticed";
        return;
    }
    QDBusConnection connection = bus;
    // The empty service name matches any sender, so the subscription does not depend on logind
    // already being on the bus.
    m_listening = connection.connect(QString(), QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                     QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void SleepWatcher::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit didWake();
}

} // namespace quillet
