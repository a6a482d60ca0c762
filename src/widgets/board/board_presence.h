#pragma once

#include "core/model/location_sharing.h"
#include "core/model/partner_id.h"
#include "core/protocol/calendar_day.h"
#include "core/protocol/calendar_status.h"
#include "core/protocol/here.h"
#include "core/protocol/now_playing.h"
#include "core/support/date.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace quillet {

// What is known of the two people right now, as every board surface shows it.
// The application model fills it; the board views only read it.
struct BoardPresence {
    QHash<PartnerID, NowPlaying> nowPlaying;
    QHash<PartnerID, Here> here;
    QHash<PartnerID, CalendarDay> calendar;
    QHash<PartnerID, CalendarStatus> calendarStatus;
    // The board's server answered the calendar connection with 503.
    bool calendarUnavailable = false;
    QSet<PartnerID> paired{PartnerID::a, PartnerID::b};
    QSet<PartnerID> online;
    // As entered; may hold blank text.
    QHash<PartnerID, QString> names;
    std::optional<PartnerID> me;
    LocationSharing locationSharing = LocationSharing::closed;

    // Before anything is known: both slots count as paired, nobody is online.
    static BoardPresence empty() { return {}; }

    // The trimmed name; else "you" for this computer's own slot; else "your person".
    QString name(PartnerID slot) const;
    // The trimmed name followed by "'s"; else "your" for the own slot; else "their".
    QString possessive(PartnerID slot) const;
    bool isNamed(PartnerID slot) const;
    bool isOnline(PartnerID slot) const { return online.contains(slot); }
    bool isPaired(PartnerID slot) const { return paired.contains(slot); }
    // Both places known, each sampled less than 600 s before `at`, at most
    // 1500 m apart.
    bool isTogether(Date at) const;

    friend bool operator==(const BoardPresence &, const BoardPresence &) = default;
};

size_t qHash(const BoardPresence &presence, size_t seed = 0);

} // namespace quillet
