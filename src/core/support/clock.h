#pragma once

#include "date.h"

namespace quillet {

// The current time, injected so that time-driven behaviour can be tested on a
// virtual clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override { return Date::now(); }
    static SystemClock &shared()
    {
        static SystemClock clock;
        return clock;
    }
};

} // namespace quillet
