/*
 * Computes a moving number from its start state and the time asked for; nothing is stepped or
 * accumulated, so value() and isMoving() can be called at any rate. animateTo() records start,
 * target, velocity and time, and the other methods evaluate the ease or spring from those. A
 * retarget samples the old motion first and makes the result the new start.
 */
#include "animated_value.h"

#include <cmath>
#include <numbers>

namespace quillet {

namespace {

// A spring counts as settled once displacement and velocity are this small
// relative to the distance it travels.
constexpr double settleTolerance = 0.0005;

} // namespace

void AnimatedValue::set(double value)
{
    m_from = value;
    m_target = value;
    m_velocity = 0;
    m_moving = false;
}

void AnimatedValue::animateTo(double target, const Animation &animation, Date now)
{
    // A NaN or infinite target has no path that could be interpolated, so it is taken at once.
    if (!std::isfinite(target)) {
        set(target);
        return;
    }
    // Already on its way there: keep the motion as it is.
    if (target == m_target && isMoving(now))
        return;
    // Position and velocity must be read while the old animation, start and target are still in
    // place; the assignments below overwrite what they are computed from.
    double current = value(now);
    double velocity = 0;
    if (m_moving && std::holds_alternative<Spring>(m_animation)) {
        double displacement = 0;
        springState(now.secondsSince(m_start), displacement, velocity);
    }
    if (!m_moving && target == m_target)
        return;
    m_animation = animation;
    m_from = current;
    m_target = target;
    m_velocity = velocity;
    m_start = now;
    // A spring caught exactly on its new target but still carrying velocity has to swing out and
    // return, so it counts as moving.
    m_moving = current != target || velocity != 0;
}

void AnimatedValue::springState(double t, double &displacement, double &velocity) const
{
    const Spring &spring = std::get<Spring>(m_animation);
    // The response is the period of the undamped swing: 0.5 s gives about 12.6 radians a second.
    // The floor avoids a division by zero.
    const double omega = 2 * std::numbers::pi / std::max(spring.response, 1e-6);
    const double zeta = spring.dampingFraction;
    const double x0 = m_from - m_target;
    const double v0 = m_velocity;
    if (zeta < 1) {
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * t);
        // Chosen so that at t = 0 the displacement is x0 and the velocity exactly v0, which makes
        // a retarget free of jumps.
        const double b = (v0 + zeta * omega * x0) / wd;
        displacement = decay * (x0 * std::cos(wd * t) + b * std::sin(wd * t));
        velocity = decay * ((b * wd - zeta * omega * x0) * std::cos(wd * t) -
                            (x0 * wd + zeta * omega * b) * std::sin(wd * t));
    } else {
        // Critically damped (over-damped springs are treated the same).
        const double decay = std::exp(-omega * t);
        const double b = v0 + omega * x0;
        displacement = (x0 + b * t) * decay;
        velocity = (b - omega * (x0 + b * t)) * decay;
    }
}

double AnimatedValue::value(Date now) const
{
    if (!m_moving)
        return m_target;
    // A time before the start is treated as the start, so the motion holds at its first value.
    const double t = std::max(0.0, now.secondsSince(m_start));
    if (const Ease *ease = std::get_if<Ease>(&m_animation)) {
        if (t >= ease->duration)
            return m_target;
        return m_from + (m_target - m_from) * ease->value(t);
    }
    if (!isMoving(now))
        return m_target;
    double displacement = 0;
    double velocity = 0;
    springState(t, displacement, velocity);
    return m_target + displacement;
}

bool AnimatedValue::isMoving(Date now) const
{
    if (!m_moving)
        return false;
    const double t = std::max(0.0, now.secondsSince(m_start));
    if (const Ease *ease = std::get_if<Ease>(&m_animation))
        return t < ease->duration;
    double displacement = 0;
    double velocity = 0;
    springState(t, displacement, velocity);
    // The span sets the scale for settling: from 0 to 100, the spring rests once it is within 0.05
    // of the target and slow enough. The velocity term gives a scale to a spring that starts on
    // its target, and the last term keeps the span above zero.
    const double span = std::max({std::abs(m_from - m_target), std::abs(m_velocity) * 0.1, 1e-9});
    const Spring &spring = std::get<Spring>(m_animation);
    // The velocity test keeps a spring moving while it merely crosses its target in mid-swing. The
    // time limit ends one that hardly damps: a response of 0.5 s stops after 6 s at the latest.
    return (std::abs(displacement) > settleTolerance * span ||
            std::abs(velocity) * spring.response > settleTolerance * span) &&
           t < 10 * spring.response + 1;
}

} // namespace quillet
