#include "sleeping.h"

#include "wakeup.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <memory>
#include <sys/timerfd.h>
#include <unistd.h>

namespace quillet {

namespace {

// The longest wait we arm in one go; far beyond anything the app asks for, and
// keeps the conversion to time_t defined.
constexpr double maximumSeconds = 1e9;

// A one-shot timer on CLOCK_BOOTTIME, delivered through the event loop.
class BootClockTimer {
public:
    BootClockTimer(double seconds, std::function<void()> onFire)
    {
        if (!(seconds > 0))
            seconds = 0;
        seconds = std::min(seconds, maximumSeconds);
        m_fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd < 0) {
            // No timerfd: fall back to the event loop's own (monotonic) timer.
            m_fallback.setSingleShot(true);
            m_fallback.setTimerType(Qt::PreciseTimer);
            QObject::connect(&m_fallback, &QTimer::timeout, onFire);
            m_fallback.start(static_cast<int>(std::min(seconds * 1000.0, 2147483647.0)));
            return;
        }
        itimerspec timerValue{};
        const double whole = std::floor(seconds);
        timerValue.it_value.tv_sec = static_cast<time_t>(whole);
        timerValue.it_value.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
        if (timerValue.it_value.tv_sec == 0 && timerValue.it_value.tv_nsec == 0)
            timerValue.it_value.tv_nsec = 1; // zero would disarm the timer
        timerfd_settime(m_fd, 0, &timerValue, nullptr);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, onFire] {
            quint64 expirations = 0;
            [[maybe_unused]] auto ignored = ::read(m_fd, &expirations, sizeof expirations);
            m_notifier->setEnabled(false);
            onFire();
        });
    }

    ~BootClockTimer()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    BootClockTimer(const BootClockTimer &) = delete;
    BootClockTimer &operator=(const BootClockTimer &) = delete;

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_fallback;
};

} // namespace

QCoro::Task<> SystemSleeper::sleep(double seconds, CancellationToken token)
{
    token.throwIfCancelled();
    auto wakeup = detail::Wakeup::create();
    auto elapsed = std::make_shared<bool>(false);
    BootClockTimer timer(seconds, [wakeup, elapsed] {
        *elapsed = true;
        wakeup->fire();
    });
    auto registration = token.onCancel([wakeup] { wakeup->fire(); });
    co_await wakeup->wait();
    if (!*elapsed)
        throw CancellationError();
}

SystemSleeper &SystemSleeper::shared()
{
    static SystemSleeper sleeper;
    return sleeper;
}

} // namespace quillet
