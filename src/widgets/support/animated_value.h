#pragma once

#include "core/support/date.h"
#include "design/animation.h"

namespace quillet {

// One number that moves towards its target by a spring or an ease. A spring
// retargeted mid-flight starts from where the value stands, keeping its
// velocity; an ease starts from where the value stands with a fresh duration.
// `value(now)` answers the target once the motion has settled, so a painter
// never needs to branch.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0) : m_from(value), m_target(value) {}

    // Jumps to `value` with no motion.
    void set(double value);
    // Moves from the current value at `now` towards `target`.
    void animateTo(double target, const Animation &animation, Date now);
    // `animateTo`, or `set` when `animate` is false.
    void moveTo(double target, const Animation &animation, Date now, bool animate)
    {
        animate ? animateTo(target, animation, now) : set(target);
    }

    double value(Date now) const;
    double target() const { return m_target; }
    bool isMoving(Date now) const;

private:
    // The displacement from the target and its rate at `t` seconds after the start.
    void springState(double t, double &displacement, double &velocity) const;

    Animation m_animation = Ease{EaseCurve::linear, 0};
    double m_from = 0;
    double m_target = 0;
    double m_velocity = 0; // units per second at the start, springs only
    Date m_start;
    bool m_moving = false;
};

} // namespace quillet
