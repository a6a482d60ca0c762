#pragma once

#include <any>

namespace quillet {

// Somewhere observers are registered: a source of notifications whose
// registrations must be handed back to it to be undone. The token is whatever
// the centre returned when the observer was added.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    virtual void removeObserver(const std::any &token) = 0;
};

} // namespace quillet
