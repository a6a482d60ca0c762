#pragma once

#include <variant>

namespace quillet {

// A spring as the design names it: how long one oscillation takes (response,
// seconds) and how quickly it dies down (damping fraction, 1 = critically
// damped). It has no fixed duration: the animation driver samples value(t)
// until isSettled(t).
struct Spring {
    double response = 0.5;
    double dampingFraction = 0.825;

    // Progress from 0 towards 1 at `seconds` after the start, starting at rest;
    // an under-damped spring overshoots 1 before it settles.
    double value(double seconds) const;
    // True once the spring stays within `tolerance` of its target for good.
    bool isSettled(double seconds, double tolerance = 0.001) const;

    bool operator==(const Spring &) const = default;
};

enum class EaseCurve { linear, easeIn, easeOut, easeInOut };

// A timing curve of fixed length (the standard cubic Béziers).
struct Ease {
    EaseCurve curve = EaseCurve::easeInOut;
    double duration = 0.35;

    // Progress 0…1 at `seconds` after the start (clamped to the duration).
    double value(double seconds) const;

    bool operator==(const Ease &) const = default;
};

using Animation = std::variant<Spring, Ease>;

} // namespace quillet
