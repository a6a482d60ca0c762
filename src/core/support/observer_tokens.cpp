/*
 * Keeps each registration beside the centre that can undo it, in one list behind a mutex. Qt
 * connections get the shared signal centre and then take the same path.
 */
#include "observer_tokens.h"

#include "signal_notification_center.h"

namespace quillet {

void ObserverTokens::add(std::any token, std::shared_ptr<NotificationCenter> center)
{
    std::lock_guard lock(m_lock);
    m_entries.push_back(Entry{std::move(center), std::move(token)});
}

void ObserverTokens::add(QMetaObject::Connection connection)
{
    add(std::any(std::move(connection)), SignalNotificationCenter::shared());
}

void ObserverTokens::removeAll()
{
    std::vector<Entry> entries;
    {
        std::lock_guard lock(m_lock);
        // Emptied under the lock, so two threads calling this together never remove a registration
        // twice.
        entries.swap(m_entries);
    }
    for (const Entry &entry : entries) {
        if (entry.center)
            entry.center->removeObserver(entry.token);
    }
}

std::size_t ObserverTokens::count() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

} // namespace quillet
