/*
 * Fades and scales a widget in or out by painting its pixmap through a QGraphicsEffect. run() puts
 * the effect on the widget and adds a frame callback to the driver; on each frame the callback
 * moves the progress, from which draw() takes opacity and scale. The effect and the widget's
 * "appearHandle" property are the only state kept between runs, and a later run picks up from
 * them.
 */
#include "appear_effect.h"

#include "widgets/support/animated_value.h"
#include "widgets/support/animation_driver.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace quillet {

AppearEffect::AppearEffect(double fromScale, QObject *parent)
    : QGraphicsEffect(parent), m_fromScale(fromScale)
{
}

void AppearEffect::setProgress(double progress)
{
    // An unchanged progress asks for no repaint.
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

double AppearEffect::scale() const
{
    // Not clamped, so a spring's overshoot shows in the size: from 0.98, progress 0.5 gives 0.99
    // and progress 1.05 gives 1.001.
    return m_fromScale + (1 - m_fromScale) * m_progress;
}

double AppearEffect::opacity() const
{
    // Clamped, unlike the scale, since an opacity outside 0 to 1 has no meaning.
    return std::clamp(m_progress, 0.0, 1.0);
}

void AppearEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap pixmap =
        sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    painter->setOpacity(painter->opacity() * opacity());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the centre to the origin and back makes the scaling leave the centre where it is.
    painter->translate(centre);
    painter->scale(scale(), scale());
    painter->translate(-centre);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

double AppearEffect::progressOf(const QWidget *widget)
{
    // No widget, no effect or an effect of another kind all count as still, hence 1.
    const auto *effect = widget ? qobject_cast<const AppearEffect *>(widget->graphicsEffect()) : nullptr;
    return effect ? effect->progress() : 1;
}

void AppearEffect::run(QWidget *widget, bool shown, double fromScale, const Animation &animation,
                       AnimationDriver &driver, std::function<void()> done)
{
    // An effect already there is kept with its own fromScale; the argument counts only when a new
    // one is made. An effect of another kind is replaced.
    auto *effect = qobject_cast<AppearEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new AppearEffect(fromScale);
        effect->setProgress(shown ? 0 : 1);
        widget->setGraphicsEffect(effect); // the widget owns it
    }
    // One motion per widget: a new one replaces the old, from where it stands.
    const int previous = widget->property("appearHandle").toInt();
    if (previous)
        driver.remove(previous);
    // Shared, because the callback needs the same value on every frame. Turned round at 0.6 on the
    // way in, it runs from 0.6 to 0.
    auto value = std::make_shared<AnimatedValue>(effect->progress());
    value->animateTo(shown ? 1 : 0, animation, driver.now());
    QPointer<QWidget> weak(widget);
    QPointer<AnimationDriver> clock(&driver);
    const int handle = driver.add(AnimationDriver::Cadence::frame, widget,
                                  [weak, clock, value, shown, done = std::move(done)](Date now) {
                                      if (!weak)
                                          return false;
                                      // If the effect was taken off meanwhile, the motion ends
                                      // here and `done` is not called.
                                      auto *moving = qobject_cast<AppearEffect *>(weak->graphicsEffect());
                                      if (!moving)
                                          return false;
                                      // Less motion: the view is simply there, or gone.
                                      if (clock && clock->reducesMotion())
                                          value->set(value->target());
                                      moving->setProgress(value->value(now));
                                      if (value->isMoving(now))
                                          return true;
                                      // After a way out the effect stays on at 0, which keeps the
                                      // widget invisible and gives the next run its start.
                                      weak->setProperty("appearHandle", 0);
                                      // At rest and shown, the widget paints as itself again.
                                      if (shown)
                                          weak->setGraphicsEffect(nullptr);
                                      if (done)
                                          done();
                                      return false;
                                  });
    // Stored before the advance below, because that may finish the motion at once and set the
    // property back to 0.
    widget->setProperty("appearHandle", handle);
    if (driver.reducesMotion())
        driver.advance(AnimationDriver::Cadence::frame);
}

} // namespace quillet
