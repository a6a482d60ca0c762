/*
 * Moves numbers towards their targets on frames from the animation driver, and keeps a rendered
 * glass shape for reuse. animate() and restart() register a value, set it going and call wake(),
 * which runs the frame hook and repaints at once, then asks for frames if something still moves.
 * One frame callback serves the whole list and ends once nothing in it moves.
 */
#include "chrome_motion.h"

#include <algorithm>

namespace quillet {

// The list holds plain pointers and drops none, so a value must stay at its address for as long as
// this object is used.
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
    if (m_driver->reducesMotion())
        value.set(target);
    else
        value.animateTo(target, animation, now());
    wake();
}

void ChromeMotion::restart(AnimatedValue &value, double from, double to, const Animation &animation)
{
    track(value);
    value.set(from);
    if (m_driver->reducesMotion())
        value.set(to);
    else
        value.animateTo(to, animation, now());
    wake();
}

void ChromeMotion::jump(AnimatedValue &value, double target)
{
    value.set(target);
    if (m_owner && m_repaints)
        m_owner->update();
}

void ChromeMotion::settle()
{
    for (AnimatedValue *value : m_values)
        value->set(value->target());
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
    // A callback the driver still holds covers newly started values too, since it asks isMoving()
    // about the whole list.
    if ((m_handle && m_driver->has(m_handle)) || !m_owner || !isMoving())
        return;
    m_handle = m_driver->add(AnimationDriver::Cadence::frame, m_owner, [this](Date) {
        // Settling comes before the hook and the repaint, so both see the final values.
        if (m_driver->reducesMotion())
            settle();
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

#include "design/glass_surface.h"

#include <QPainter>

namespace quillet {

void GlassPicture::paint(QPainter &painter, const QPainterPath &shape, const GlassRole &role, int key)
{
    // Drawn a little larger than the device needs, so growing by up to a
    // seventh stays crisp; the margin holds the glass's soft shadow.
    const qreal device = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal scale = device * 1.15;
    const QRectF bounds = shape.boundingRect().adjusted(-24, -24, 24, 24);
    // The role itself is not compared, so a caller that changes it must change `key` too. At a
    // device ratio of 2 the scale is 2.3, and a 100 × 40 shape, 148 × 88 with its margins, is kept
    // as 340 × 202 pixels.
    if (m_image.isNull() || key != m_key || scale != m_scale || shape != m_shape) {
        m_image = QImage((bounds.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        QPainter glass(&m_image);
        glass.setRenderHint(QPainter::Antialiasing);
        glass.scale(scale, scale);
        glass.translate(-bounds.topLeft());
        GlassSurface::paint(glass, shape, role);
        glass.end();
        m_key = key;
        m_scale = scale;
        m_shape = shape;
        m_bounds = bounds;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(m_bounds.topLeft(), QSizeF(m_image.size()) / m_scale), m_image);
    painter.restore();
}

} // namespace quillet
