/*
 * Reads the system clock as fractional seconds, keeping the part below one second.
 */
#include "date.h"

#include <chrono>

namespace quillet {

Date Date::now()
{
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    return Date{duration<double>(sinceEpoch).count()};
}

} // namespace quillet
