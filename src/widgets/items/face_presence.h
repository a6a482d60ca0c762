#pragma once

#include "core/model/location_sharing.h"
#include "core/model/partner_id.h"
#include "core/protocol/calendar_day.h"
#include "core/protocol/calendar_status.h"
#include "core/protocol/here.h"

#include <QString>

#include <map>
#include <optional>
#include <set>

namespace quillet {

// What the block card, the day page and the clocks card know of the two
// people: the part of the board's presence they read, as plain values, so the
// faces can be built and tested without a board.
struct FacePresence {
    std::map<PartnerID, Here> here;
    std::map<PartnerID, CalendarDay> calendar;
    std::map<PartnerID, CalendarStatus> calendarStatus;
    bool calendarUnavailable = false;
    std::set<PartnerID> paired;
    std::set<PartnerID> online;
    std::map<PartnerID, QString> names;
    std::optional<PartnerID> me;
    LocationSharing locationSharing = LocationSharing::closed;

    // This computer's slot, slot a when it is not known.
    PartnerID mySlot() const { return me.value_or(PartnerID::a); }
    PartnerID theirSlot() const { return other(mySlot()); }
    // The trimmed name; without one "you" for this computer's slot, else
    // "your person".
    QString name(PartnerID slot) const;
    // The trimmed name and "'s"; without one "your" for this computer's slot,
    // else "their".
    QString possessive(PartnerID slot) const;
    CalendarStatus statusOf(PartnerID slot) const;

    friend bool operator==(const FacePresence &, const FacePresence &) = default;
};

} // namespace quillet
