#pragma once

#include "notification_center.h"

#include <QMetaObject>

#include <any>
#include <memory>
#include <mutex>
#include <vector>

namespace quillet {

// Collects the observer registrations an object makes, each with the centre it
// was made on, so that its owner can undo all of them in one call from any
// thread. Destroying it removes nothing: the owner calls removeAll() in its own
// stop or tear-down path.
class ObserverTokens final {
public:
    ObserverTokens() = default;
    ObserverTokens(const ObserverTokens &) = delete;
    ObserverTokens &operator=(const ObserverTokens &) = delete;

    void add(std::any token, std::shared_ptr<NotificationCenter> center);
    // A Qt signal connection, removed through the default signal centre.
    void add(QMetaObject::Connection connection);

    // Removes every registration from its centre, in the order they were added.
    // The centres are called outside the lock, so a registration added while
    // this runs stays for the next call.
    void removeAll();

    std::size_t count() const;

private:
    struct Entry {
        std::shared_ptr<NotificationCenter> center;
        std::any token;
    };

    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
};

} // namespace quillet
