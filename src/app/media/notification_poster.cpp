/*
 * Builds the D-Bus call for a notification and sends it, either without waiting or blocking up to
 * a limit. Both ways do nothing when the bus is not connected.
 */
#include "notification_poster.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace quillet {

NotificationPoster::NotificationPoster(QDBusConnection bus) : m_bus(std::move(bus)) {}

void NotificationPoster::post(const ChangeNotification &notification) const
{
    if (m_bus.isConnected())
        m_bus.asyncCall(message(notification));
}

void NotificationPoster::postAndWait(const ChangeNotification &notification, int timeoutMs) const
{
    if (m_bus.isConnected())
        m_bus.call(message(notification), QDBus::Block, timeoutMs);
}

QDBusMessage NotificationPoster::message(const ChangeNotification &notification) const
{
    QVariantMap hints;
    // The hint is added only when there is a path, so a notification without a picture carries no
    // empty one.
    if (notification.imagePath)
        hints.insert(QStringLiteral("image-path"), *notification.imagePath);
    // The arguments must keep the order and the D-Bus types of Notify, hence the explicit quint32
    // and qint32. The final -1 leaves the display time to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // replaces_id 0: every notification is a new one, never an update of the last.
    call << appName << quint32(0) << QString() << notification.title.toHtmlEscaped()
         << notification.body.toHtmlEscaped() << QStringList() << hints << qint32(-1);
    return call;
}

} // namespace quillet
