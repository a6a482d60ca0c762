/*
 * Turns what is known of the two people into the names the board shows and an answer to whether
 * they are in one place. The name lookups share one trimming helper, so blank text counts as no
 * name throughout.
 */
#include "board_presence.h"

#include <cmath>

namespace quillet {

namespace {

QString trimmedName(const QHash<PartnerID, QString> &names, PartnerID slot)
{
    // QString::trimmed removes the Unicode white space and line breaks from
    // both ends only; inner spaces stay.
    return names.value(slot).trimmed();
}

} // namespace

QString BoardPresence::name(PartnerID slot) const
{
    const QString trimmed = trimmedName(names, slot);
    if (!trimmed.isEmpty())
        return trimmed;
    if (me && *me == slot)
        return QStringLiteral("you");
    return QStringLiteral("your person");
}

QString BoardPresence::possessive(PartnerID slot) const
{
    const QString trimmed = trimmedName(names, slot);
    if (!trimmed.isEmpty())
        return trimmed + QStringLiteral("'s");
    if (me && *me == slot)
        return QStringLiteral("your");
    return QStringLiteral("their");
}

bool BoardPresence::isNamed(PartnerID slot) const
{
    return !trimmedName(names, slot).isEmpty();
}

bool BoardPresence::isTogether(Date at) const
{
    const auto a = here.constFind(PartnerID::a);
    const auto b = here.constFind(PartnerID::b);
    if (a == here.constEnd() || b == here.constEnd())
        return false;
    // The negated less-than makes a NaN age count as stale. A sample dated after `at` has a
    // negative age and passes.
    if (!(at.secondsSince(a->sampledAt) < Here::quietAfter) ||
        !(at.secondsSince(b->sampledAt) < Here::quietAfter))
        return false;
    const double metres = a->distance(*b);
    return !std::isnan(metres) && metres <= Here::togetherWithin;
}

size_t qHash(const BoardPresence &presence, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, presence.calendarUnavailable);
    // Equal presences hash equal; the maps and sets only by their size.
    seed = combine(seed, presence.paired.size());
    seed = combine(seed, presence.online.size());
    seed = combine(seed, presence.names.size());
    // The + 1 keeps a slot whose enum value is 0 apart from no slot, which also hashes as 0.
    seed = combine(seed, presence.me.has_value() ? int(*presence.me) + 1 : 0);
    seed = combine(seed, int(presence.locationSharing));
    return seed;
}

} // namespace quillet
