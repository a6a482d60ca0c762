/*
 * Runs a private D-Bus daemon as a child process and opens a named Qt connection to it. start()
 * launches the daemon, reads the address it prints on stdout, then connects; the destructor closes
 * the connection before ending the daemon.
 */
#include "support/private_bus.h"

#include <QFileInfo>

namespace quillet::test {

namespace {
const QString daemon = QStringLiteral("/usr/bin/dbus-daemon");
int counter = 0;
} // namespace

PrivateBus::PrivateBus() : m_connectionName(QStringLiteral("quillet-test-bus-%1").arg(++counter)) {}

PrivateBus::~PrivateBus()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
}

bool PrivateBus::available()
{
    return QFileInfo::exists(daemon);
}

bool PrivateBus::start()
{
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return false;
    // Output may arrive in pieces, so this waits for a whole line; the 5 s limit applies to each
    // wait, not to the loop.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(5000))
            return false;
    }
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    return QDBusConnection::connectToBus(m_address, m_connectionName).isConnected();
}

} // namespace quillet::test
