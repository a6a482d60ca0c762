#include "wakeup.h"

#include "logging.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quillet {

void postToEventLoop(std::function<void()> work)
{
    auto *application = QCoreApplication::instance();
    // Without an application there is no loop to run it: a fault of the
    // program (work posted before the application object exists or after it
    // went), never to be dropped silently.
    if (!application) {
        qCCritical(lcApp).noquote() << QStringLiteral("work posted with no application object; dropped");
        Q_ASSERT_X(false, "postToEventLoop", "no application object");
        return;
    }
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

namespace detail {

std::coroutine_handle<> Wakeup::takeWaiterIfFiring()
{
    std::lock_guard lock(m_mutex);
    if (m_fired)
        return {};
    m_fired = true;
    return std::exchange(m_waiter, {});
}

void Wakeup::fire()
{
    if (auto waiter = takeWaiterIfFiring())
        postToEventLoop([self = shared_from_this(), waiter] { waiter.resume(); });
}

void Wakeup::fireNow()
{
    if (auto waiter = takeWaiterIfFiring())
        waiter.resume();
}

bool Wakeup::isFired() const
{
    std::lock_guard lock(m_mutex);
    return m_fired;
}

bool Wakeup::Awaiter::await_suspend(std::coroutine_handle<> handle) noexcept
{
    std::lock_guard lock(wakeup->m_mutex);
    if (wakeup->m_fired)
        return false; // fired between await_ready and now: carry on without suspending
    wakeup->m_waiter = handle;
    return true;
}

} // namespace detail
} // namespace quillet
