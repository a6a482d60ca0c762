#pragma once

#include "core/model/location_sharing.h"
#include "core/model/partner_id.h"
#include "core/protocol/here.h"

#include <QString>

#include <optional>
#include <variant>

namespace quillet {

// What a window pane says about the person whose view it shows: in which state
// their window is, the caption line, the face disc's initial and a second line.
namespace WindowCaption {

// The person's window, fresh or my own.
struct Showing {
    Here here;
    friend bool operator==(const Showing &, const Showing &) = default;
};
// The other person's place, not refreshed for ten minutes or more.
struct Quiet {
    Here here;
    friend bool operator==(const Quiet &, const Quiet &) = default;
};
struct Closed {
    friend bool operator==(const Closed &, const Closed &) = default;
};
struct Asking {
    friend bool operator==(const Asking &, const Asking &) = default;
};
struct Denied {
    friend bool operator==(const Denied &, const Denied &) = default;
};
struct Waiting {
    friend bool operator==(const Waiting &, const Waiting &) = default;
};
struct NotConnected {
    friend bool operator==(const NotConnected &, const NotConnected &) = default;
};

using State = std::variant<Showing, Quiet, Closed, Asking, Denied, Waiting, NotConnected>;

// The facts about one slot the caption reads from the board's presence.
struct SlotFacts {
    std::optional<PartnerID> me;
    bool isPaired = false;
    std::optional<Here> here;
    LocationSharing locationSharing = LocationSharing::closed;
};

State state(PartnerID slot, const SlotFacts &facts, Date now);
QString place(const QString &name, const State &state, bool isMine);
QString detail(const State &state, Date now, bool isMine);
// The face disc's letter: the trimmed name's first character upper-cased, or
// "♥" for no name or the placeholders "you" and "your person".
QString initial(const QString &name);
QString ago(Date from, Date to);
// "h:mm am" in the place's own zone (this computer's when it names none).
QString time(const Here &here, Date at);
QString dwell(double seconds);

} // namespace WindowCaption

} // namespace quillet
