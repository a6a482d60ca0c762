#pragma once

#include <QObject>

#include <memory>

namespace quillet {

// Where the monitor hears about the machine. Each reports its current answer
// and announces changes with its signal.
class PowerStateSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isLowPower() const = 0;
signals:
    void changed();
};

class DisplaySleepSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool displaysAsleep() const = 0;
signals:
    void changed();
};

class MotionPreferenceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool reducesMotion() const = 0;
signals:
    void changed();
};

// Whether the machine saves energy and whether its screens sleep: the two
// facts of the machine that stop ambient motion. It also carries the user's
// wish for less motion, which every board and piece of chrome follows live.
// One process-wide instance listens to the system; tests make their own over
// fakes.
class AmbientMotionMonitor : public QObject {
    Q_OBJECT
public:
    AmbientMotionMonitor(std::unique_ptr<PowerStateSource> power,
                         std::unique_ptr<DisplaySleepSource> displays,
                         std::unique_ptr<MotionPreferenceSource> motion = nullptr, QObject *parent = nullptr);
    ~AmbientMotionMonitor() override;

    // Listens to UPower, the session's screen saver and the desktop portal's
    // animation setting over D-Bus.
    static AmbientMotionMonitor &shared();

    bool isLowPower() const { return m_lowPower; }
    bool displaysAsleep() const { return m_displaysAsleep; }
    // The system asks for less motion: springs become instant, ambient
    // timelines stop. False without a source that says so.
    bool reduceMotion() const { return m_reduceMotion; }

    // Tests: how many times the low-power flag has been read by the ambient rule.
    int lowPowerReads() const { return m_lowPowerReads; }
    void noteLowPowerRead() const { ++m_lowPowerReads; }

signals:
    void lowPowerChanged(bool lowPower);
    void displaysAsleepChanged(bool asleep);
    void reduceMotionChanged(bool reduce);

private:
    void refresh();

    std::unique_ptr<PowerStateSource> m_power;
    std::unique_ptr<DisplaySleepSource> m_displays;
    std::unique_ptr<MotionPreferenceSource> m_motion;
    bool m_lowPower = false;
    bool m_displaysAsleep = false;
    bool m_reduceMotion = false;
    mutable int m_lowPowerReads = 0;
};

} // namespace quillet
