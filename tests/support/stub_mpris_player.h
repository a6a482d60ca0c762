#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace quillet::test {

// A stand-in MPRIS player on the test's session bus, run by
// tests/support/data/stub_mpris_player.py: it owns org.mpris.MediaPlayer2.<name> and answers
// the player properties from the state the test sets.
class StubMprisPlayer {
public:
    // A player on the bus at `busAddress`, checked through `connection`.
    StubMprisPlayer(QString name, QString busAddress, QDBusConnection connection);
    ~StubMprisPlayer();
    StubMprisPlayer(const StubMprisPlayer &) = delete;
    StubMprisPlayer &operator=(const StubMprisPlayer &) = delete;

    // Starts the player and waits until it owns its name; false on failure.
    bool start();
    // Applies a command ({"status": …}, {"metadata": {…}}, {"position": µs},
    // {"getAllFails": true}) and waits for the player's acknowledgement.
    bool send(const QJsonObject &command);
    // Ends the player and waits until it has left the bus.
    void quit();

    QString busName() const { return QStringLiteral("org.mpris.MediaPlayer2.") + m_name; }

    // Whether the stub's interpreter is there.
    static bool available();

private:
    bool waitForLine(const QByteArray &line, int timeoutMs);

    QString m_name;
    QDBusConnection m_connection;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace quillet::test
