/*
 * The setting is asked for through m_isOn whenever it is needed, and only the knob's place and the
 * hover scale are animated here. A mouse release inside the widget and an accessible press both
 * end in toggle, which writes the opposite value and then calls follow to start the slide. follow
 * reads the setting again, so the knob stays put if the write had no effect. All three functions
 * must be callable, m_isOn already during construction.
 */
#include "wallpaper_switch.h"

#include "design/gui_color.h"
#include "design/tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace quillet {

WallpaperSwitch::WallpaperSwitch(std::function<bool()> isOn, std::function<void(bool)> setOn,
                                 std::function<void(bool)> onHover, QWidget *parent, AnimationDriver *driver)
    : QWidget(parent), m_isOn(std::move(isOn)), m_setOn(std::move(setOn)), m_onHover(std::move(onHover)),
      m_motion(*this, driver ? *driver : AnimationDriver::shared())
{
    // Set without animation, so the switch first appears with its knob in place.
    m_knob.set(m_isOn() ? 1 : 0);
    setFixedSize(36, 24);
    setAccessibleName(QStringLiteral("show the board on my desktop"));
    setCursor(Qt::PointingHandCursor);
    adoptAccessible(this);
}

void WallpaperSwitch::follow()
{
    m_motion.animate(m_knob, m_isOn() ? 1 : 0, DS::Motion::springBack);
    announceAccessible(this);
}

QString WallpaperSwitch::accessibleValue() const
{
    return m_isOn() ? QStringLiteral("on") : QStringLiteral("off");
}

AccessibleElement WallpaperSwitch::accessibleElement() const
{
    AccessibleElement element;
    element.role = QAccessible::Button;
    element.name = QStringLiteral("show the board on my desktop");
    element.value = accessibleValue();
    element.checkable = true;
    element.checked = m_isOn();
    // The closure may outlive the widget, so it holds a QPointer and does nothing once the widget
    // is gone. The cast is needed because this method is const and toggle isn't.
    element.press = [self = QPointer<WallpaperSwitch>(const_cast<WallpaperSwitch *>(this))] {
        if (self)
            self->toggle();
    };
    return element;
}

void WallpaperSwitch::toggle()
{
    // The write has to come first, as follow reads the result. If the setting changes only later,
    // the host must call follow again then.
    m_setOn(!m_isOn());
    follow();
}

void WallpaperSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Clamped so that a spring running past its end can't push the knob out of the track.
    const double on = std::clamp(knob(), 0.0, 1.0);
    const QRectF track((width() - 32) / 2.0, (height() - 18) / 2.0, 32, 18);
    const double scale = drawnScale();
    painter.translate(track.center());
    painter.scale(scale, scale);
    painter.translate(-track.center());
    // The track's colour turns with the knob's slide.
    QColor offFill = toQColor(DS::ink), onFill = toQColor(DS::thread);
    offFill.setAlphaF(0.16);
    onFill.setAlphaF(0.9);
    const QColor fill = mixPerceptual(offFill, onFill, on);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, 9, 9);
    // The track starts at 2, so the knob's left edge runs from 4 to 18 and stands at 11 halfway.
    const double left = track.left() + 2, right = track.right() - 2 - 14;
    const QRectF knob(left + (right - left) * on, track.center().y() - 7, 14, 14);
    QColor shadow = toQColor(DS::ink);
    shadow.setAlphaF(0.2);
    painter.setBrush(shadow);
    painter.drawEllipse(knob.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
    QColor outline = toQColor(DS::ink);
    outline.setAlphaF(0.08);
    painter.setPen(QPen(outline, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track, 9, 9);
}

void WallpaperSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // sliding off before letting go cancels the click.
    if (!rect().contains(event->position().toPoint()))
        return;
    toggle();
}

void WallpaperSwitch::enterEvent(QEnterEvent *)
{
    // Set before the callback, so isHovering already answers correctly inside it.
    m_hovering = true;
    m_onHover(true);
    m_motion.animate(m_scale, 1.05, DS::Motion::hover);
}

void WallpaperSwitch::leaveEvent(QEvent *)
{
    m_hovering = false;
    m_onHover(false);
    m_motion.animate(m_scale, 1, DS::Motion::hover);
}

} // namespace quillet
