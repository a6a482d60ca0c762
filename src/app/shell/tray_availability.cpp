/*
 * Answers whether a tray exists by asking the session bus first and the X server second, then
 * keeps that answer current. Bus signals and a timer all lead to recheck(), which asks both again
 * from scratch, so nothing rests on what a signal carried. The change signal goes out just when
 * the new answer differs from the one held.
 */
#include "tray_availability.h"

#include "app/shell/x11_desktop_hints.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quillet {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

bool statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcherService))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the calling thread for up to one second; an error or a timeout counts as no host.
    const QDBusMessage answer = bus.call(get, QDBus::Block, 1000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return false;
    return answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool xembedTrayPresent()
{
    xcb_connection_t *x = X11DesktopHints::connection();
    if (!x)
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(0);
    const xcb_atom_t selection = X11DesktopHints::atom(name.constData());
    if (!selection)
        return false;
    // xcb hands over a malloc'ed reply, or null on error, which counts as no tray; free() takes
    // null too.
    auto *reply = xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace

bool TrayAvailability::check()
{
    return statusNotifierHostRegistered() || xembedTrayPresent();
}

TrayAvailability::TrayAvailability(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_watcher =
            new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayAvailability::recheck);
        // The watcher service can keep running while hosts come and go, so a change of its owner
        // alone would miss a panel starting or quitting.
        for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus.connect(watcherService, watcherPath, watcherService, QString::fromLatin1(signal), this,
                        SLOT(recheck()));
    }
    m_poll.setInterval(3000);
    connect(&m_poll, &QTimer::timeout, this, &TrayAvailability::recheck);
    // Stored without a signal, since nobody can be connected during construction; the first answer
    // is read through isAvailable().
    m_available = check();
    if (!m_available)
        m_poll.start();
}

void TrayAvailability::recheck()
{
    const bool available = check();
    if (available)
        m_poll.stop();
    else
        m_poll.start();
    if (available == m_available)
        return;
    // Stored before the signal, so a receiver that calls isAvailable() reads the new answer.
    m_available = available;
    emit availableChanged(available);
}

} // namespace quillet
