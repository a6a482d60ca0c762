#pragma once

#include "calendar_day.h"
#include "calendar_status.h"
#include "core/model/activity.h"
#include "core/model/board.h"
#include "core/model/op.h"
#include "core/model/partner_id.h"
#include "core/model/wire_value.h"
#include "core/support/date.h"
#include "here.h"
#include "now_playing.h"
#include "server_error_code.h"
#include "slot_names.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>
#include <vector>

namespace quillet {

// What the room sends: the welcome, who is online, a relayed batch, the
// acknowledgement of a batch, a person's presence and calendar day, the time
// the board's thread was tied, and errors. The heartbeat texts are not
// messages; the sync client handles them before any reading.
struct ServerMessage {
    struct Welcome {
        PartnerID partner = PartnerID::a;
        Board board;
        std::vector<PartnerID> roster;
        SlotNames names;                                           // empty when the room sends none
        std::vector<PartnerID> paired{PartnerID::a, PartnerID::b}; // both when the room sends none
        friend bool operator==(const Welcome &, const Welcome &) = default;
    };
    struct Roster {
        std::vector<PartnerID> online;
        SlotNames names;
        std::vector<PartnerID> paired{PartnerID::a, PartnerID::b};
        friend bool operator==(const Roster &, const Roster &) = default;
    };
    struct Ops {
        QUuid batchId;
        PartnerID author = PartnerID::a;
        std::vector<Op> ops;
        friend bool operator==(const Ops &, const Ops &) = default;
    };
    struct Ack {
        QUuid batchId;
        friend bool operator==(const Ack &, const Ack &) = default;
    };
    struct Presence {
        PartnerID from = PartnerID::a;
        std::optional<NowPlaying> nowPlaying;
        std::optional<Here> here;
        Activity activity = Activity::idle;
        friend bool operator==(const Presence &, const Presence &) = default;
    };
    struct Calendar {
        PartnerID slot = PartnerID::a;
        CalendarStatus status = CalendarStatus::notConnected;
        std::optional<CalendarDay> day;
        friend bool operator==(const Calendar &, const Calendar &) = default;
    };
    struct Thread {
        Date threadTiedAt;
        friend bool operator==(const Thread &, const Thread &) = default;
    };
    struct Error {
        ServerErrorCode code = ServerErrorCode::badMessage();
        QString message;
        friend bool operator==(const Error &lhs, const Error &rhs);
    };

    std::variant<Welcome, Roster, Ops, Ack, Presence, Calendar, Thread, Error> value;

    template <class Case> const Case *as() const { return std::get_if<Case>(&value); }

    // The tag: "welcome", "roster", "ops", "ack", "presence", "calendar",
    // "thread" or "error".
    QString type() const;

    // "v" 1 and "type", then the case's keys; "names" only when a name is
    // present, absent objects as null, arrays always.
    QJsonObject toJson() const;
    // Tolerant only where a later version may add: upserts of unknown item
    // kinds in a relayed batch are dropped, unknown error codes are kept as
    // text. Anything else wrong fails the whole message.
    static ServerMessage fromJson(const WireValue &json);

    friend bool operator==(const ServerMessage &, const ServerMessage &) = default;
};

size_t qHash(const ServerMessage &message, size_t seed = 0);

} // namespace quillet
