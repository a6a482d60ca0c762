/*
 * Turns the kernel's cancelling of a timer into clockSet(): arm() sets the timer, the notifier
 * calls woken() once the descriptor is readable, and woken() arms it again for the next change.
 */
#include "system_clock_changes.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <sys/timerfd.h>
#include <unistd.h>

namespace quillet {

SystemClockChanges::SystemClockChanges(QObject *parent) : QObject(parent)
{
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    // Without a descriptor there is no notifier either, and isWatching() stays false.
    if (m_fd < 0)
        return;
    arm();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SystemClockChanges::woken);
}

SystemClockChanges::~SystemClockChanges()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SystemClockChanges::arm()
{
    // An absolute expiry far in the future: it never fires by itself, only
    // the clock being set cancels it.
    itimerspec spec{};
    spec.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void SystemClockChanges::woken()
{
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    // A cancelled timer makes the read fail with ECANCELED. This is checked before arm(), whose
    // system call could overwrite errno.
    const bool set = got < 0 && errno == ECANCELED;
    arm();
    if (set)
        emit clockSet();
}

} // namespace quillet
