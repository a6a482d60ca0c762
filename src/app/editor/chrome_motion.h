#pragma once

#include "design/animation.h"
#include "widgets/support/animated_value.h"
#include "widgets/support/animation_driver.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace quillet {

// Moves a piece of chrome's few numbers by the design's springs and eases. It
// asks the animation driver for frames only while one of them moves and
// repaints its widget on each, so chrome standing still wakes nothing. While
// the driver reduces motion, every value goes straight to its target.
class ChromeMotion {
public:
    // `repaints`: whether each frame repaints the owner (a host that hands its
    // values on in onFrame() instead says no).
    ChromeMotion(QWidget &owner, AnimationDriver &driver, bool repaints = true)
        : m_owner(&owner), m_driver(&driver), m_repaints(repaints)
    {
    }

    Date now() const { return m_driver->now(); }
    AnimationDriver &driver() const { return *m_driver; }
    double value(const AnimatedValue &value) const { return value.value(now()); }

    // Moves `value` towards `target`; a target it already has changes nothing.
    void animate(AnimatedValue &value, double target, const Animation &animation);
    // Starts again from `from` towards `to` (a one-off motion such as a pulse).
    void restart(AnimatedValue &value, double from, double to, const Animation &animation);
    void jump(AnimatedValue &value, double target);

    bool isMoving() const;
    // Also run on every frame (after the values moved), e.g. to hand a value on.
    void onFrame(std::function<void()> frame) { m_frame = std::move(frame); }

private:
    void track(AnimatedValue &value);
    // Every value at its target at once (less motion asked for mid-flight).
    void settle();
    void wake();

    QPointer<QWidget> m_owner;
    AnimationDriver *m_driver;
    std::vector<AnimatedValue *> m_values;
    std::function<void()> m_frame;
    int m_handle = 0;
    bool m_repaints = true;
};

} // namespace quillet

#include "design/glass_role.h"

#include <QImage>
#include <QPainterPath>

namespace quillet {

// The glass of a piece of chrome drawn once and then only scaled and faded:
// the glass is kept per scale, so a piece growing or shrinking would render
// (and blur) it afresh on every frame of its motion.
class GlassPicture {
public:
    // Paints the glass of `role` in `shape`; `key` tells one role or look
    // from another (a change renders afresh).
    void paint(QPainter &painter, const QPainterPath &shape, const GlassRole &role, int key);

private:
    QImage m_image;
    QRectF m_bounds;
    QPainterPath m_shape;
    int m_key = -1;
    qreal m_scale = 0;
};

} // namespace quillet
