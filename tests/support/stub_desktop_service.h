#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quillet::test {

// A stand-in desktop service on a test's bus, run by
// data/stub_desktop_service.py: AccountsService with one account, a
// notification server, or the desktop portal's settings.
class StubDesktopService {
public:
    // AccountsService knowing the account `uid`.
    static StubDesktopService accounts(uint uid, const QString &realName, const QString &iconFile,
                                       QString busAddress, QDBusConnection connection);
    static StubDesktopService notifications(QString busAddress, QDBusConnection connection);
    // The portal's animation setting: "true"/"false" (a variant in a variant),
    // "plain-true"/"plain-false" (one variant) or "absent".
    static StubDesktopService portal(const QString &animations, QString busAddress,
                                     QDBusConnection connection);

    StubDesktopService(StubDesktopService &&) = delete;
    ~StubDesktopService();

    // Starts the service and waits until it owns its name; false on failure.
    bool start();
    void quit();
    // Hands the service one command line ("set false", "other" for the portal).
    void say(const QByteArray &line);

private:
    StubDesktopService(QStringList arguments, QString busName, QString busAddress,
                       QDBusConnection connection);

    QStringList m_arguments;
    QString m_busName;
    QDBusConnection m_connection;
    QProcess m_process;
};

} // namespace quillet::test
