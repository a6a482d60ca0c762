#include "animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillet {

double Spring::value(double seconds) const
{
    if (seconds <= 0)
        return 0;
    // Unit mass: stiffness from the period, damping coefficient from the fraction.
    const double response = std::max(0.001, this->response);
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = std::max(0.0, dampingFraction);
    const double t = seconds;
    double displacement; // distance still to go, starting at 1
    if (zeta < 1) {
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        displacement = std::exp(-zeta * omega * t) *
                       (std::cos(omegaD * t) + (zeta * omega / omegaD) * std::sin(omegaD * t));
    } else if (zeta == 1) {
        displacement = std::exp(-omega * t) * (1 + omega * t);
    } else {
        const double s = std::sqrt(zeta * zeta - 1);
        const double r1 = -omega * (zeta - s);
        const double r2 = -omega * (zeta + s);
        // x(0) = 1, x'(0) = 0
        const double c2 = -r1 / (r2 - r1);
        const double c1 = 1 - c2;
        displacement = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
    }
    return 1 - displacement;
}

bool Spring::isSettled(double seconds, double tolerance) const
{
    if (seconds <= 0)
        return false;
    // The envelope bounds every later swing, so once it is inside the tolerance
    // the spring never leaves it again.
    const double omega = 2 * std::numbers::pi / std::max(0.001, response);
    const double zeta = std::max(0.0, dampingFraction);
    if (zeta < 1) {
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double amplitude = std::sqrt(1 + std::pow(zeta * omega / omegaD, 2));
        return amplitude * std::exp(-zeta * omega * seconds) < tolerance;
    }
    return std::abs(1 - value(seconds)) < tolerance;
}

namespace {

struct Bezier {
    double x1, y1, x2, y2;
};

double bezierComponent(double t, double p1, double p2)
{
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double solveBezier(const Bezier &b, double x)
{
    // x(t) is monotonic for the standard curves: bisection is exact enough
    // and cannot diverge.
    double lo = 0, hi = 1;
    for (int i = 0; i < 50; ++i) {
        const double mid = (lo + hi) / 2;
        if (bezierComponent(mid, b.x1, b.x2) < x)
            lo = mid;
        else
            hi = mid;
    }
    return bezierComponent((lo + hi) / 2, b.y1, b.y2);
}

} // namespace

double Ease::value(double seconds) const
{
    if (duration <= 0 || seconds >= duration)
        return 1;
    if (seconds <= 0)
        return 0;
    const double x = seconds / duration;
    switch (curve) {
    case EaseCurve::linear:
        return x;
    case EaseCurve::easeIn:
        return solveBezier({0.42, 0, 1, 1}, x);
    case EaseCurve::easeOut:
        return solveBezier({0, 0, 0.58, 1}, x);
    case EaseCurve::easeInOut:
        return solveBezier({0.42, 0, 0.58, 1}, x);
    }
    return x;
}

} // namespace quillet
