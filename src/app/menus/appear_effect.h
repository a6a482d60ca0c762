#pragma once

#include "design/animation.h"

#include <QGraphicsEffect>
#include <QPointer>

#include <functional>

class QWidget;

namespace quillet {

class AnimationDriver;

// How a view comes in and goes out: it fades while it scales about its centre
// from `fromScale`. The effect is on a widget only while it moves, so a still
// view paints as it always does; the driver's timer runs only while it moves.
class AppearEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit AppearEffect(double fromScale = 1, QObject *parent = nullptr);

    // 0: gone, 1: fully shown (a spring may overshoot 1 a little).
    void setProgress(double progress);
    double progress() const { return m_progress; }
    double scale() const;
    double opacity() const;

    // Moves `widget` in (`shown`) or out with `animation`, then calls `done`.
    // A widget already moving turns round from where it stands.
    static void run(QWidget *widget, bool shown, double fromScale, const Animation &animation,
                    AnimationDriver &driver, std::function<void()> done = {});
    // The progress of `widget`'s motion, 1 when it is still.
    static double progressOf(const QWidget *widget);

protected:
    void draw(QPainter *painter) override;

private:
    double m_fromScale;
    double m_progress = 1;
};

} // namespace quillet
