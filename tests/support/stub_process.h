#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace quillet::test::StubProcess {

// A stand-in script talks to the test's private bus, not the session's.
inline void useBus(QProcess &process, const QString &busAddress)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    process.setProcessEnvironment(environment);
}

// Closing its input asks the script to leave; one that does not is killed.
inline void end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace quillet::test::StubProcess
