#pragma once

#include <QWidget>

#include <functional>

namespace quillet {

// The red wax seal in the footer that sends the staged operations: shown
// while something is staged, counting it, with a clock when the last send
// was only queued. A press pushes it in, then stamps it and sends a ring out.
class SendSeal final : public QWidget {
    Q_OBJECT
public:
    // Runs a step after so many seconds on the continuous clock.
    using After = std::function<void(double, std::function<void()>)>;

    SendSeal(std::function<void()> action, After after, QWidget *parent = nullptr);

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_action;
    After m_after;
    int m_count = 0;
    bool m_queued = false;
    bool m_pressed = false;
    bool m_stamping = false;
    int m_shakeTrigger = 0;
    int m_pulseTrigger = 0;
};

} // namespace quillet
