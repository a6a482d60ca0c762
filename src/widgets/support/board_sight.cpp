/*
 * Folds the window's visibility, the displays' sleep and the setting from above into two flags;
 * each input leads to recompute(), which emits one signal when either flag differs from the stored
 * pair.
 */
#include "board_sight.h"

#include "ambient_motion_monitor.h"
#include "window_sight.h"

namespace quillet {

BoardSight::BoardSight(WindowSightSource *window, const AmbientMotionMonitor &monitor, QObject *parent)
    : QObject(parent), m_window(window), m_monitor(monitor)
{
    if (window)
        connect(window, &WindowSightSource::changed, this, &BoardSight::recompute);
    connect(&monitor, &AmbientMotionMonitor::displaysAsleepChanged, this, &BoardSight::recompute);
    m_seen = isSeen();
    m_ambient = ambientEnabled();
}

bool BoardSight::isSeen() const
{
    // A board counts as seen from its first drawing until its window says otherwise.
    const bool uncovered = !m_window || m_window->isVisible();
    return uncovered && !m_monitor.displaysAsleep();
}

void BoardSight::setAmbientEnabledAbove(bool enabled)
{
    m_above = enabled;
    recompute();
}

void BoardSight::recompute()
{
    const bool seen = isSeen();
    const bool ambient = ambientEnabled();
    if (seen == m_seen && ambient == m_ambient)
        return;
    // Stored before the signal, so a slot that leads back into recompute() with nothing new finds
    // equal pairs and emits nothing.
    m_seen = seen;
    m_ambient = ambient;
    emit changed();
}

} // namespace quillet
