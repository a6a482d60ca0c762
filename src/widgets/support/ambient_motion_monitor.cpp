/*
 * Keeps the last known answers of up to three sources and turns their plain change signals into
 * one signal per fact that really changed. Whichever source speaks, refresh() asks all of them
 * again and compares with the kept flags. isAmbientAllowed() reads the kept low-power flag, not
 * the source, and only once the caller's own two conditions have passed.
 */
#include "ambient_motion_monitor.h"

#include "ambient_motion.h"
#include "reduce_motion_source.h"
#include "system_power_sources.h"

namespace quillet {

AmbientMotionMonitor::AmbientMotionMonitor(std::unique_ptr<PowerStateSource> power,
                                           std::unique_ptr<DisplaySleepSource> displays,
                                           std::unique_ptr<MotionPreferenceSource> motion, QObject *parent)
    : QObject(parent), m_power(std::move(power)), m_displays(std::move(displays)), m_motion(std::move(motion))
{
    // A source may be null: nothing is connected for it and its flag stays false.
    if (m_power)
        connect(m_power.get(), &PowerStateSource::changed, this, &AmbientMotionMonitor::refresh);
    if (m_displays)
        connect(m_displays.get(), &DisplaySleepSource::changed, this, &AmbientMotionMonitor::refresh);
    if (m_motion)
        connect(m_motion.get(), &MotionPreferenceSource::changed, this, &AmbientMotionMonitor::refresh);
    // The starting flags are filled directly, not through refresh(), so construction emits no
    // signal; whoever needs the starting state must read the getters.
    m_reduceMotion = m_motion && m_motion->reducesMotion();
    m_lowPower = m_power && m_power->isLowPower();
    m_displaysAsleep = m_displays && m_displays->displaysAsleep();
}

AmbientMotionMonitor::~AmbientMotionMonitor() = default;

AmbientMotionMonitor &AmbientMotionMonitor::shared()
{
    // Built on first use and never deleted, so no destructor runs during static teardown.
    static AmbientMotionMonitor *monitor =
        new AmbientMotionMonitor(std::make_unique<UPowerSource>(), std::make_unique<ScreenSaverSource>(),
                                 std::make_unique<ReduceMotionSource>());
    return *monitor;
}

void AmbientMotionMonitor::refresh()
{
    const bool lowPower = m_power && m_power->isLowPower();
    if (lowPower != m_lowPower) {
        // Stored before the signal, so a slot that reads isLowPower() sees the new value and a
        // nested refresh() finds no difference to announce again.
        m_lowPower = lowPower;
        emit lowPowerChanged(lowPower);
    }
    const bool asleep = m_displays && m_displays->displaysAsleep();
    if (asleep != m_displaysAsleep) {
        m_displaysAsleep = asleep;
        emit displaysAsleepChanged(asleep);
    }
    const bool reduce = m_motion && m_motion->reducesMotion();
    if (reduce != m_reduceMotion) {
        m_reduceMotion = reduce;
        emit reduceMotionChanged(reduce);
    }
}

bool isAmbientAllowed(bool environmentEnabled, bool reduceMotion, const AmbientMotionMonitor &monitor)
{
    if (!environmentEnabled || reduceMotion)
        return false;
    monitor.noteLowPowerRead();
    return !monitor.isLowPower();
}

bool isAmbientAllowed(bool environmentEnabled, bool reduceMotion)
{
    // Tested before shared() is called, so a refusal here doesn't create the process-wide monitor.
    if (!environmentEnabled || reduceMotion)
        return false;
    return isAmbientAllowed(true, false, AmbientMotionMonitor::shared());
}

} // namespace quillet
