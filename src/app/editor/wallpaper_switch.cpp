#include "wallpaper_switch.h"

#include "design/gui_color.h"
#include "design/tokens.h"

#include <QMouseEvent>
#include <QPainter>

namespace quillet {

WallpaperSwitch::WallpaperSwitch(std::function<bool()> isOn, std::function<void(bool)> setOn,
                                 std::function<void(bool)> onHover, QWidget *parent)
    : QWidget(parent), m_isOn(std::move(isOn)), m_setOn(std::move(setOn)), m_onHover(std::move(onHover))
{
    setFixedSize(36, 24);
    setAccessibleName(QStringLiteral("show the board on my desktop"));
    setCursor(Qt::PointingHandCursor);
}

QString WallpaperSwitch::accessibleValue() const
{
    return m_isOn() ? QStringLiteral("on") : QStringLiteral("off");
}

void WallpaperSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = m_isOn();
    const QRectF track((width() - 32) / 2.0, (height() - 18) / 2.0, 32, 18);
    const double scale = m_hovering ? 1.05 : 1.0;
    painter.translate(track.center());
    painter.scale(scale, scale);
    painter.translate(-track.center());
    QColor fill = on ? toQColor(DS::thread) : toQColor(DS::ink);
    fill.setAlphaF(on ? 0.9 : 0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, 9, 9);
    const QRectF knob(on ? track.right() - 2 - 14 : track.left() + 2, track.center().y() - 7, 14, 14);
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
    if (!rect().contains(event->position().toPoint()))
        return;
    m_setOn(!m_isOn());
    setAccessibleDescription(accessibleValue());
    update();
}

void WallpaperSwitch::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    m_onHover(true);
    update();
}

void WallpaperSwitch::leaveEvent(QEvent *)
{
    m_hovering = false;
    m_onHover(false);
    update();
}

} // namespace quillet
