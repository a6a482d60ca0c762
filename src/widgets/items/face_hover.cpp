/*
 * Eases a level between 0 and 1 toward the last aim; the first read through value() switches set()
 * from jumping to easing, and nextFrame() asks for frames until the motion ends.
 */
#include "face_hover.h"

#include "design/tokens.h"

namespace quillet {

namespace {
constexpr double frameInterval = 1.0 / 60;
}

bool FaceHover::set(bool on, Date now)
{
    if (on == m_on)
        return false;
    m_on = on;
    if (m_drawn)
        m_value.animateTo(on ? 1 : 0, DS::Motion::hover, now);
    else
        m_value.set(on ? 1 : 0);
    return true;
}

double FaceHover::value(Date now) const
{
    m_drawn = true;
    return m_value.value(now);
}

std::optional<Date> FaceHover::nextFrame(Date now) const
{
    if (!m_value.isMoving(now))
        return std::nullopt;
    return now.addingSeconds(frameInterval);
}

} // namespace quillet
