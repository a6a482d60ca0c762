#pragma once

#include "change_notification.h"

#include <QDBusConnection>

namespace quillet {

// Posts notifications to the desktop's notification server
// (org.freedesktop.Notifications) without waiting for its answer: a server
// that is missing or refuses simply shows nothing. Title and body come from
// the other person, so both are escaped: a server that reads markup shows
// them as typed.
class NotificationPoster {
public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString appName = QStringLiteral("quillet");

    explicit NotificationPoster(QDBusConnection bus = QDBusConnection::sessionBus());

    void setBus(QDBusConnection bus) { m_bus = std::move(bus); }
    void post(const ChangeNotification &notification) const;
    // The same, waiting up to `timeoutMs` for the server to take it: for a
    // notification posted as the application ends.
    void postAndWait(const ChangeNotification &notification, int timeoutMs) const;

private:
    QDBusMessage message(const ChangeNotification &notification) const;

    QDBusConnection m_bus;
};

} // namespace quillet
