#pragma once

#include "support/event_loop.h"
#include "support/private_bus.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>

namespace quillet::test {

// A desktop notification server on a private bus of its own, run by
// data/stub_notification_server.py; every Notify it receives comes back as a
// JSON object (app, replaces, icon, summary, body, actions, hints, timeout).
class StubNotificationServer {
public:
    StubNotificationServer() = default;
    ~StubNotificationServer();
    StubNotificationServer(const StubNotificationServer &) = delete;
    StubNotificationServer &operator=(const StubNotificationServer &) = delete;

    static bool available();
    // Starts the bus and the server and waits until it owns its name.
    bool start();
    QDBusConnection connection() const { return m_bus.connection(); }
    // The next notification received, or an empty object after `ms`.
    QJsonObject next(int ms = failureBoundMs);

private:
    QByteArray nextLine(int ms);

    PrivateBus m_bus;
    QProcess m_server;
    QByteArray m_output;
};

} // namespace quillet::test
