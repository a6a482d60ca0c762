/*
 * Runs a Python notification server as a child process on a private D-Bus bus and reads what it
 * reports, one JSON object per line of standard output. start() must succeed before next() is
 * used; both take their lines from one buffer through nextLine(), so these come out in arrival
 * order.
 */
#include "stub_notification_server.h"

#include "app/media/notification_poster.h"

#include "support/event_loop.h"

#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QJsonDocument>

namespace quillet::test {

namespace {
const QString python = QStringLiteral("/usr/bin/python3");
}

StubNotificationServer::~StubNotificationServer()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // End of input comes first so that the child can finish by itself; kill() follows only after 5
    // seconds.
    m_server.closeWriteChannel();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(2000);
    }
}

bool StubNotificationServer::available()
{
    return PrivateBus::available() && QFileInfo::exists(python);
}

bool StubNotificationServer::start()
{
    if (!m_bus.start())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the child at the private bus instead of the desktop's own session bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(python, {QStringLiteral(QUILLET_TEST_DATA_DIR "/stub_notification_server.py")});
    if (!m_server.waitForStarted(5000) || nextLine(10000) != "ready")
        return false;
    auto *names = m_bus.connection().interface();
    return runUntil([&] { return names->isServiceRegistered(NotificationPoster::service).value(); });
}

QJsonObject StubNotificationServer::next(int ms)
{
    return QJsonDocument::fromJson(nextLine(ms)).object();
}

QByteArray StubNotificationServer::nextLine(int ms)
{
    // runUntil may ask more than once, so the condition only looks.
    runUntil(
        [&] {
            m_output += m_server.readAllStandardOutput();
            return m_output.contains('\n');
        },
        ms);
    const qsizetype end = m_output.indexOf('\n');
    if (end < 0)
        return {};
    const QByteArray line = m_output.left(end).trimmed();
    // What follows the newline stays for the next call, since one read can bring several lines or
    // part of one.
    m_output.remove(0, end + 1);
    return line;
}

} // namespace quillet::test
