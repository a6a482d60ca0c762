/*
 * Looks up one person's values by slot and falls back to fixed wording or a not-connected status
 * when there is no entry.
 */
#include "face_presence.h"

#include "core/support/unicode_text.h"

namespace quillet {
namespace {

// A missing entry and a blank name both come back empty.
QString trimmedName(const FacePresence &presence, PartnerID slot)
{
    const auto found = presence.names.find(slot);
    return found == presence.names.end() ? QString() : UnicodeText::trimmed(found->second);
}

} // namespace

QString FacePresence::name(PartnerID slot) const
{
    const QString name = trimmedName(*this, slot);
    if (!name.isEmpty())
        return name;
    // While me is unset this matches no slot, so both read as "your person".
    return me == slot ? QStringLiteral("you") : QStringLiteral("your person");
}

QString FacePresence::possessive(PartnerID slot) const
{
    const QString name = trimmedName(*this, slot);
    if (!name.isEmpty())
        return name + QStringLiteral("'s");
    return me == slot ? QStringLiteral("your") : QStringLiteral("their");
}

CalendarStatus FacePresence::statusOf(PartnerID slot) const
{
    const auto found = calendarStatus.find(slot);
    return found == calendarStatus.end() ? CalendarStatus::notConnected : found->second;
}

} // namespace quillet
