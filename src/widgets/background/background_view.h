#pragma once

// A Qt header first: moc cannot read <compare> before one.
#include <QWidget>

#include "background_sheet.h"
#include "widgets/support/animated_value.h"

namespace quillet {

class AmbientMotionMonitor;
class AnimationDriver;

// A board background as a living sheet of paper: the sheet breathes over 90 s
// at up to 12 frames a second while ambient motion is allowed, stands still
// otherwise, and a new background cross-fades over the old one in 1.2 s.
class BackgroundView final : public QWidget {
    Q_OBJECT
public:
    BackgroundView(BackgroundID background, double seed, AnimationDriver *driver = nullptr,
                   const AmbientMotionMonitor *monitor = nullptr, QWidget *parent = nullptr);
    ~BackgroundView() override;

    void setBackground(BackgroundID background);
    BackgroundID background() const { return m_background; }
    // The environment's ambient flag and the system's reduce-motion setting.
    void setAmbientEnabled(bool enabled);
    void setReduceMotion(bool reduce);

    // The sheet stands still: the environment disallows ambient motion, reduce
    // motion is on, or the machine is in low-power mode.
    bool isPaused() const;
    // The shift the sheet shows now.
    double shownShift() const { return m_shift; }
    // The old sheet's opacity while a new background fades in; 0 otherwise.
    double fadingOpacity() const;
    const BackgroundSheet &sheet() const { return m_sheet; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTicking();
    bool tick(Date now);

    AnimationDriver *m_driver;
    std::unique_ptr<AnimationDriver> m_ownDriver;
    const AmbientMotionMonitor &m_monitor;
    BackgroundID m_background;
    std::optional<BackgroundID> m_previous;
    double m_seed;
    bool m_ambientEnabled = true;
    bool m_reduceMotion = false;
    double m_shift = 0;
    AnimatedValue m_fade{1};
    BackgroundSheet m_sheet;
    BackgroundSheet m_previousSheet;
    int m_ambientHandle = 0;
    int m_fadeHandle = 0;
};

} // namespace quillet
