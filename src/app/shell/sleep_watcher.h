#pragma once

#include <QDBusConnection>
#include <QObject>

namespace quillet {

// Tells when the computer wakes from sleep, from logind's PrepareForSleep
// signal on the system bus. Without a system bus or logind (a container, CI)
// it stays silent.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit SleepWatcher(QObject *parent = nullptr);
    // Listens on `bus` instead of the system bus (tests send the signal on a
    // private bus).
    SleepWatcher(const QDBusConnection &bus, QObject *parent = nullptr);

    bool isListening() const { return m_listening; }

signals:
    void didWake();

private slots:
    void prepareForSleep(bool sleeping);

private:
    bool m_listening = false;
};

} // namespace quillet
