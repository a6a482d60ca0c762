#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillet {

// Tells when the system clock is set (by hand or by time sync): a timer
// armed on the real-time clock with "cancel on set" is woken by the kernel
// whenever the clock jumps. Nothing ticks in between.
class SystemClockChanges final : public QObject {
    Q_OBJECT
public:
    explicit SystemClockChanges(QObject *parent = nullptr);
    ~SystemClockChanges() override;

    bool isWatching() const { return m_fd >= 0; }

signals:
    void clockSet();

private:
    void arm();
    void woken();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quillet
