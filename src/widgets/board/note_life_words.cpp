/*
 * Words the time left until a moment, in rounded minutes and then in hours; under 90 seconds,
 * overdue or NaN gives no number.
 */
#include "note_life_words.h"

#include <cmath>

namespace quillet::NoteLifeWords {

QString comesDown(Date at, Date now)
{
    const double remaining = at.secondsSince(now);
    if (!(remaining >= 90))
        return QStringLiteral("coming down\u2026");
    if (remaining < 5400)
        return QStringLiteral("comes down in %1 min").arg(qint64(std::round(remaining / 60)));
    // 5400 seconds is 1.5 hours, shown as 2.
    return QStringLiteral("comes down in %1 h").arg(qint64(std::round(remaining / 3600)));
}

} // namespace quillet::NoteLifeWords
