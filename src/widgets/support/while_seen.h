#pragma once

#include "core/support/date.h"

#include <functional>
#include <vector>

namespace quillet {

// A schedule of redraw moments for clock-driven faces that stops ticking while
// the board is unseen yet still wakes at the moments that matter to the face.
struct WhileSeen {
    // The wrapped schedule: its first `count` moments from a start date.
    using Schedule = std::function<std::vector<Date>(Date start, int count)>;

    Schedule base;
    bool seen = true;
    std::vector<Date> wake;

    // Seen: the base schedule's moments. Unseen: the start, then every wake
    // date strictly after it in ascending order (equal dates all kept), and
    // nothing more until the schedule changes.
    std::vector<Date> entries(Date start, int count) const;
};

} // namespace quillet
