#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace quillet::test {

// A D-Bus daemon of the test's own, so that players and names of one test
// program never meet those of another running at the same time.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Starts the daemon and connects to it; false when that fails.
    bool start();
    const QString &address() const { return m_address; }
    QDBusConnection connection() const { return QDBusConnection(m_connectionName); }

    static bool available();

private:
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
};

} // namespace quillet::test
