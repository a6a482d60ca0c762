#pragma once

#include "core/support/date.h"
#include "widgets/support/animated_value.h"

#include <optional>

namespace quillet {

// The hover look of a face (a prompt fading in, a button label growing),
// eased in and out with the hover motion. A face not drawn yet takes the look
// at once, so a face made again under a resting pointer does not fade in anew.
class FaceHover {
public:
    // Aims at hovered or not from `now`; true when the aim changed.
    bool set(bool on, Date now);
    bool isOn() const { return m_on; }
    // How far the look is in, 0 … 1, for drawing at `now`.
    double value(Date now) const;
    // The next frame while the look is easing.
    std::optional<Date> nextFrame(Date now) const;

private:
    bool m_on = false;
    mutable bool m_drawn = false;
    AnimatedValue m_value{0};
};

} // namespace quillet
