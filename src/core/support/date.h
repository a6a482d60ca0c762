#pragma once

#include <compare>

namespace quillet {

// A moment in time as seconds since 1970-01-01 00:00:00 UTC. Sub-millisecond
// precision is kept in memory; the wire form rounds to whole milliseconds.
struct Date {
    double secondsSince1970 = 0;

    static Date now();
    static constexpr Date fromSeconds(double seconds) { return Date{seconds}; }

    constexpr Date addingSeconds(double seconds) const { return Date{secondsSince1970 + seconds}; }
    // Seconds from `other` to this moment (positive when this is later).
    constexpr double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    friend constexpr auto operator<=>(const Date &, const Date &) = default;
};

} // namespace quillet
