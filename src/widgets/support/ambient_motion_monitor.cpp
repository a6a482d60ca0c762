#include "ambient_motion_monitor.h"

#include "ambient_motion.h"
#include "system_power_sources.h"

namespace quillet {

AmbientMotionMonitor::AmbientMotionMonitor(std::unique_ptr<PowerStateSource> power,
                                           std::unique_ptr<DisplaySleepSource> displays, QObject *parent)
    : QObject(parent), m_power(std::move(power)), m_displays(std::move(displays))
{
    if (m_power)
        connect(m_power.get(), &PowerStateSource::changed, this, &AmbientMotionMonitor::refresh);
    if (m_displays)
        connect(m_displays.get(), &DisplaySleepSource::changed, this, &AmbientMotionMonitor::refresh);
    m_lowPower = m_power && m_power->isLowPower();
    m_displaysAsleep = m_displays && m_displays->displaysAsleep();
}

AmbientMotionMonitor::~AmbientMotionMonitor() = default;

AmbientMotionMonitor &AmbientMotionMonitor::shared()
{
    static AmbientMotionMonitor *monitor =
        new AmbientMotionMonitor(std::make_unique<UPowerSource>(), std::make_unique<ScreenSaverSource>());
    return *monitor;
}

void AmbientMotionMonitor::refresh()
{
    const bool lowPower = m_power && m_power->isLowPower();
    if (lowPower != m_lowPower) {
        m_lowPower = lowPower;
        emit lowPowerChanged(lowPower);
    }
    const bool asleep = m_displays && m_displays->displaysAsleep();
    if (asleep != m_displaysAsleep) {
        m_displaysAsleep = asleep;
        emit displaysAsleepChanged(asleep);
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
    if (!environmentEnabled || reduceMotion)
        return false;
    return isAmbientAllowed(true, false, AmbientMotionMonitor::shared());
}

} // namespace quillet
