#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillet {

// Tells when the system's wall clock is set (by hand, by NTP stepping it, or on
// resume): Linux reports it through a realtime timerfd armed with
// TFD_TIMER_CANCEL_ON_SET, which is cancelled by every discontinuous change.
// Without timerfd it stays silent.
class SystemClockWatcher : public QObject {
    Q_OBJECT
public:
    explicit SystemClockWatcher(QObject *parent = nullptr);
    ~SystemClockWatcher() override;

    // One watcher serves the whole process.
    static SystemClockWatcher &shared();

    // Whether the kernel reports clock sets here (false without timerfd).
    bool isWatching() const { return m_fd >= 0; }

signals:
    void clockChanged();

private:
    void arm();
    void onReadable();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quillet
