#pragma once

namespace quillet {

class AmbientMotionMonitor;

// The one rule every continuous animation applies before it runs: not when
// its tree disallows ambient motion, not with reduce motion on (the monitor is
// not read then), and not in low-power mode.
bool isAmbientAllowed(bool environmentEnabled, bool reduceMotion, const AmbientMotionMonitor &monitor);
bool isAmbientAllowed(bool environmentEnabled, bool reduceMotion);

} // namespace quillet
