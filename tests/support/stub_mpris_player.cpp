/*
 * Drives a Python player stub as a child process, talking to it in lines: JSON commands go to its
 * stdin and one-word answers come back on stdout. start() waits for "ready" and then for the bus
 * name, send() for an "ok" per command; both read through waitForLine(), which keeps unread output
 * in m_output between calls.
 */
#include "support/stub_mpris_player.h"

#include "support/event_loop.h"
#include "support/stub_process.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace quillet::test {

namespace {
const QString python = QStringLiteral("/usr/bin/python3");
}

StubMprisPlayer::StubMprisPlayer(QString name, QString busAddress, QDBusConnection connection)
    : m_name(std::move(name)), m_connection(std::move(connection))
{
    StubProcess::useBus(m_process, busAddress);
}

StubMprisPlayer::~StubMprisPlayer()
{
    quit();
}

bool StubMprisPlayer::available()
{
    return QFileInfo::exists(python);
}

bool StubMprisPlayer::start()
{
    m_process.start(python, {QStringLiteral(QUILLET_SUPPORT_DATA_DIR "/stub_mpris_player.py"), m_name});
    if (!m_process.waitForStarted(5000) || !waitForLine("ready", 10000))
        return false;
    // The name is ours once the bus daemon says so.
    auto *bus = m_connection.interface();
    return runUntil([&] { return bus->isServiceRegistered(busName()).value(); }, 5000);
}

bool StubMprisPlayer::send(const QJsonObject &command)
{
    if (m_process.state() != QProcess::Running)
        return false;
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    return waitForLine("ok", 5000);
}

void StubMprisPlayer::quit()
{
    // Makes a second call harmless, as when the destructor follows an explicit quit().
    if (m_process.state() == QProcess::NotRunning)
        return;
    StubProcess::end(m_process);
    auto *bus = m_connection.interface();
    // Waits for the bus to drop the name, so that what runs next doesn't still find this player.
    runUntil([&] { return !bus->isServiceRegistered(busName()).value(); }, 5000);
}

// Takes lines off the front of m_output until one matches, discarding the others; what follows the
// match stays for the next call. One deadline covers them all: with 5000 ms, an unrelated line
// after 1200 ms leaves 3800 ms.
bool StubMprisPlayer::waitForLine(const QByteArray &line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // runUntil may ask more than once, so the condition only looks.
        const bool gotLine = runUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains('\n');
            },
            static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        if (!gotLine)
            return false;
        const qsizetype end = m_output.indexOf('\n');
        const QByteArray first = m_output.left(end).trimmed();
        m_output.remove(0, end + 1);
        if (first == line)
            return true;
    }
}

} // namespace quillet::test
