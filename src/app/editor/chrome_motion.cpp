#include "chrome_motion.h"

#include <algorithm>

namespace quillet {

void ChromeMotion::track(AnimatedValue &value)
{
    if (std::find(m_values.begin(), m_values.end(), &value) == m_values.end())
        m_values.push_back(&value);
}

void ChromeMotion::animate(AnimatedValue &value, double target, const Animation &animation)
{
    if (value.target() == target)
        return;
    track(value);
    value.animateTo(target, animation, now());
    wake();
}

void ChromeMotion::restart(AnimatedValue &value, double from, double to, const Animation &animation)
{
    track(value);
    value.set(from);
    value.animateTo(to, animation, now());
    wake();
}

void ChromeMotion::jump(AnimatedValue &value, double target)
{
    value.set(target);
    if (m_owner && m_repaints)
        m_owner->update();
}

bool ChromeMotion::isMoving() const
{
    const Date at = now();
    return std::any_of(m_values.begin(), m_values.end(),
                       [at](const AnimatedValue *value) { return value->isMoving(at); });
}

void ChromeMotion::wake()
{
    if (m_frame)
        m_frame();
    if (m_owner && m_repaints)
        m_owner->update();
    if ((m_handle && m_driver->has(m_handle)) || !m_owner)
        return;
    m_handle = m_driver->add(AnimationDriver::Cadence::frame, m_owner, [this](Date) {
        if (m_frame)
            m_frame();
        if (m_owner && m_repaints)
            m_owner->update();
        const bool moving = isMoving();
        if (!moving)
            m_handle = 0;
        return moving;
    });
}

} // namespace quillet
