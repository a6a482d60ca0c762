#pragma once

#include "sleeping.h"

#include <memory>

namespace quillet {

// The process-wide system sleeper as a shared pointer, for owners that hold
// their sleeper that way (it is never deleted).
inline std::shared_ptr<Sleeping> sharedSystemSleeper()
{
    return std::shared_ptr<Sleeping>(&SystemSleeper::shared(), [](Sleeping *) {});
}

} // namespace quillet
