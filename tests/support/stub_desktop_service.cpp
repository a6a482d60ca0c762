#include "support/stub_desktop_service.h"

#include "support/event_loop.h"
#include "support/stub_process.h"

#include <QDBusConnectionInterface>

namespace quillet::test {

StubDesktopService StubDesktopService::accounts(uint uid, const QString &realName, const QString &iconFile,
                                                QString busAddress, QDBusConnection connection)
{
    // Returned as a prvalue because the move constructor is deleted: the object is built straight
    // in the caller's variable, and returning a named local would not compile.
    return StubDesktopService({QStringLiteral("accounts"), QString::number(uid), realName, iconFile},
                              QStringLiteral("org.freedesktop.Accounts"), std::move(busAddress),
                              std::move(connection));
}

StubDesktopService StubDesktopService::notifications(QString busAddress, QDBusConnection connection)
{
    return StubDesktopService({QStringLiteral("notifications")},
                              QStringLiteral("org.freedesktop.Notifications"), std::move(busAddress),
                              std::move(connection));
}

StubDesktopService StubDesktopService::portal(const QString &animations, QString busAddress,
                                              QDBusConnection connection)
{
    return StubDesktopService({QStringLiteral("portal"), animations},
                              QStringLiteral("org.freedesktop.portal.Desktop"), std::move(busAddress),
                              std::move(connection));
}

void StubDesktopService::say(const QByteArray &line)
{
    // The newline ends the command; the wait below pushes the bytes out without an event loop
    // turn.
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(2000);
}

StubDesktopService::StubDesktopService(QStringList arguments, QString busName, QString busAddress,
                                       QDBusConnection connection)
    : m_arguments(std::move(arguments)), m_busName(std::move(busName)), m_connection(std::move(connection))
{
    StubProcess::useBus(m_process, busAddress);
}

StubDesktopService::~StubDesktopService()
{
    quit();
}

bool StubDesktopService::start()
{
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral(QUILLET_SUPPORT_DATA_DIR "/stub_desktop_service.py")} +
                        m_arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    auto *bus = m_connection.interface();
    // The connection must reach the same bus as the process, or the name never shows up here and
    // the wait runs out after 10 s.
    return runUntil([&] { return bus->isServiceRegistered(m_busName).value(); }, 10000);
}

void StubDesktopService::quit()
{
    StubProcess::end(m_process);
}

} // namespace quillet::test
