#include "system_clock_watcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <sys/timerfd.h>
#include <unistd.h>

namespace quillet {

SystemClockWatcher::SystemClockWatcher(QObject *parent) : QObject(parent)
{
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        return;
    arm();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SystemClockWatcher::onReadable);
}

SystemClockWatcher::~SystemClockWatcher()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SystemClockWatcher &SystemClockWatcher::shared()
{
    static SystemClockWatcher *watcher = new SystemClockWatcher; // lives as long as the process
    return *watcher;
}

void SystemClockWatcher::arm()
{
    // An absolute expiry far in the future: it never fires by itself, only the
    // cancel-on-set makes the descriptor readable.
    itimerspec expiry{};
    expiry.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr);
}

void SystemClockWatcher::onReadable()
{
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    if (got < 0 && errno == ECANCELED) {
        arm();
        emit clockChanged();
    } else if (got < 0 && errno != EAGAIN) {
        arm();
    }
}

} // namespace quillet
