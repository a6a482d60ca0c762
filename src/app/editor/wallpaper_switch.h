#pragma once

#include "chrome_motion.h"
#include "widgets/support/chrome_accessible.h"

#include <QWidget>

#include <functional>

namespace quillet {

// The switch that shows or hides the board on the desktop. It holds no on or
// off of its own: it reads and writes them through the functions it is given.
class WallpaperSwitch final : public QWidget, public AccessibleChrome {
    Q_OBJECT
public:
    WallpaperSwitch(std::function<bool()> isOn, std::function<void(bool)> setOn,
                    std::function<void(bool)> onHover, QWidget *parent = nullptr,
                    AnimationDriver *driver = nullptr);

    // The value it reads changed: the knob slides over (the host calls it).
    void follow();
    // As drawn now: where the knob stands (0 leading … 1 trailing) and the scale.
    double knob() const { return m_motion.value(m_knob); }
    double drawnScale() const { return m_motion.value(m_scale); }

    bool isOn() const { return m_isOn(); }
    bool isHovering() const { return m_hovering; }
    // "on" / "off", what assistive technologies hear.
    QString accessibleValue() const;
    // A button, "show the board on my desktop", whose value is "on" or "off";
    // pressing it flips the setting as a click does.
    AccessibleElement accessibleElement() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void toggle();

    std::function<bool()> m_isOn;
    std::function<void(bool)> m_setOn;
    std::function<void(bool)> m_onHover;
    bool m_hovering = false;
    ChromeMotion m_motion;
    AnimatedValue m_knob{0};
    AnimatedValue m_scale{1};
};

} // namespace quillet
