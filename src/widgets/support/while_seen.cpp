/*
 * Hands out redraw moments from the wrapped schedule or, while unseen, from its own sorted copy of
 * the wake dates.
 */
#include "while_seen.h"

#include <algorithm>

namespace quillet {

std::vector<Date> WhileSeen::entries(Date start, int count) const
{
    if (seen)
        return base ? base(start, count) : std::vector<Date>{};
    std::vector<Date> moments{start};
    std::vector<Date> later;
    for (const Date &date : wake)
        if (date > start)
            later.push_back(date);
    std::sort(later.begin(), later.end());
    moments.insert(moments.end(), later.begin(), later.end());
    // The start counts too; zero or less empties the list.
    if (int(moments.size()) > count)
        moments.resize(std::max(0, count));
    return moments;
}

} // namespace quillet
