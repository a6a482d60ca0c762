#pragma once

#include "chrome_motion.h"
#include "widgets/support/chrome_accessible.h"

#include <QWidget>

#include <functional>

namespace quillet {

// The red wax seal in the footer that sends the staged operations: shown
// while something is staged, counting it, with a clock when the last send
// was only queued. A press pushes it in, then stamps it and sends a ring out.
class SendSeal final : public QWidget, public AccessibleChrome {
    Q_OBJECT
public:
    // Runs a step after so many seconds on the continuous clock.
    using After = std::function<void(double, std::function<void()>)>;

    // Moves on `driver`'s frames (the shared driver when null).
    SendSeal(std::function<void()> action, After after, QWidget *parent = nullptr,
             AnimationDriver *driver = nullptr);

    void setCount(int count);
    void setQueued(bool queued);
    int count() const { return m_count; }
    bool isPressed() const { return m_pressed; }
    bool isStamping() const { return m_stamping; }
    int shakes() const { return m_shakeTrigger; }
    int pulses() const { return m_pulseTrigger; }
    // "one thing" / "3 things"; "send 1 change" / "send 3 changes".
    static QString accessibleValue(int count);
    static QString tooltip(int count);
    enum class Badge { none, count, clock };
    Badge badge() const;
    void send();

    // As drawn now: the capsule's presence (scale, opacity), its press and
    // stamp (scale, turn), the shake's sideways offset, the ring's phase
    // (0 before the first pulse) and the badge's pop (0 gone … 1 shown).
    double drawnPresence() const;
    double drawnPress() const;
    double drawnTurn() const;
    double shakeOffset() const;
    double ringPhase() const;
    double badgePop() const;
    bool isMoving() const { return m_motion.isMoving(); }
    // One button, "send", whose value counts the staged things; hidden while none are.
    AccessibleElement accessibleElement() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setPressed(bool pressed);
    void setStamping(bool stamping);
    double pressScale() const;
    void followBadge();

private:
    std::function<void()> m_action;
    After m_after;
    int m_count = 0;
    bool m_queued = false;
    bool m_pressed = false;
    bool m_stamping = false;
    int m_shakeTrigger = 0;
    int m_pulseTrigger = 0;
    ChromeMotion m_motion;
    AnimatedValue m_shown{0};
    AnimatedValue m_press{1};
    AnimatedValue m_turn{0};
    AnimatedValue m_shake{1};  // 0 … 1 through one shake
    AnimatedValue m_ring{0};   // the ring's phase
    AnimatedValue m_pop{0};    // the badge's pop
    AnimatedValue m_sparks{1}; // 0 … 1 through the pop's particles
    Badge m_shownBadge = Badge::none;
    GlassPicture m_glass;
};

} // namespace quillet
