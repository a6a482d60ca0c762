#pragma once

#include "chrome_motion.h"
#include "widgets/support/chrome_accessible.h"

#include <QPainterPath>
#include <QWidget>

namespace quillet {

// The round glass well in the footer that rises while an item is dragged and
// lifts its lid while the pointer is near; clicks pass through it.
class TrashWell final : public QWidget, public AccessibleChrome {
    Q_OBJECT
public:
    // Moves on `driver`'s frames (the shared driver when null).
    explicit TrashWell(QWidget *parent = nullptr, AnimationDriver *driver = nullptr);

    void setPresent(bool present);
    void setNear(bool near);
    bool isPresent() const { return m_present; }
    bool isNear() const { return m_near; }
    // As drawn now: the scale about the centre, the opacity and the lid's openness.
    double drawnScale() const;
    double drawnOpacity() const;
    double drawnOpenness() const;

    // The bin and its lid as open outlines in `rect`, the lid turned up about
    // its left end by 20° × openness.
    static QPainterPath lid(const QRectF &rect, double openness);

    // "trash", hidden while no item is dragged.
    AccessibleElement accessibleElement() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_present = false;
    bool m_near = false;
    ChromeMotion m_motion;
    AnimatedValue m_shown{0}; // 0 hidden … 1 present
    AnimatedValue m_open{0};  // 0 at rest … 1 near
    GlassPicture m_glass, m_nearGlass;
};

} // namespace quillet
