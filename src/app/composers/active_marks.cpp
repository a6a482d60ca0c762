/*
 * Looks a command up in the flags by exact, case-sensitive comparison; colour is no on-off flag,
 * so asking for it gives false.
 */
#include "active_marks.h"

namespace quillet {

bool ActiveMarks::isOn(QStringView command) const
{
    if (command == u"bold")
        return bold;
    if (command == u"italic")
        return italic;
    if (command == u"underline")
        return underline;
    if (command == u"strike")
        return strike;
    return false;
}

} // namespace quillet
