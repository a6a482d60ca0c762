#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace quillet {

// Turns SIGTERM, SIGINT and SIGHUP (a session logging out, Ctrl+C in a
// terminal, a closed terminal) into an ordinary quit on the event loop, so the
// app ends as its own Quit ends it: the shutdown runs and the hand-over socket
// goes with the listener. The handler only writes the signal's number into a
// socket pair, the one thing safe to do inside a signal handler; the event
// loop reads it there. One per process; a second one installs nothing.
class EndingSignals : public QObject {
    Q_OBJECT
public:
    explicit EndingSignals(QObject *parent = nullptr);
    // Puts the default actions back.
    ~EndingSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    // A signal asked the app to end; `number` is the signal's.
    void received(int number);

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace quillet
