#pragma once

#include "core/model/location_sharing.h"
#include "core/model/partner_id.h"
#include "core/protocol/calendar_day.h"
#include "core/protocol/calendar_status.h"
#include "core/protocol/here.h"
#include "core/protocol/now_playing.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace quillet {

// What the board views show about the two people: their music, places,
// calendars, who is paired and online, their names and which slot is this
// computer's. The application model fills it; views only read it.
struct BoardPresence {
    QHash<PartnerID, NowPlaying> nowPlaying;
    QHash<PartnerID, Here> here;
    QHash<PartnerID, CalendarDay> calendar;
    QHash<PartnerID, CalendarStatus> calendarStatus;
    bool calendarUnavailable = false;
    QSet<PartnerID> paired{PartnerID::a, PartnerID::b};
    QSet<PartnerID> online;
    QHash<PartnerID, QString> names;
    std::optional<PartnerID> me;
    LocationSharing locationSharing = LocationSharing::closed;

    bool isOnline(PartnerID slot) const { return online.contains(slot); }
    // The trimmed name; else "you" for this computer's slot, "your person" for the other.
    QString name(PartnerID slot) const
    {
        const QString trimmed = names.value(slot).trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
        return me == slot ? QStringLiteral("you") : QStringLiteral("your person");
    }

    friend bool operator==(const BoardPresence &, const BoardPresence &) = default;
};

} // namespace quillet
