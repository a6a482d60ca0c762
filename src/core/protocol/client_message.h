#pragma once

#include "core/model/activity.h"
#include "core/model/op.h"
#include "core/model/wire_value.h"
#include "here.h"
#include "now_playing.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>
#include <vector>

namespace quillet {

// What a computer sends to the room: a batch of its operations, or its presence.
struct ClientMessage {
    struct Ops {
        QUuid batchId;
        std::vector<Op> ops;
        friend bool operator==(const Ops &, const Ops &) = default;
    };
    struct Presence {
        std::optional<NowPlaying> nowPlaying;
        std::optional<Here> here;
        Activity activity = Activity::idle;
        friend bool operator==(const Presence &, const Presence &) = default;
    };

    std::variant<Ops, Presence> value;

    static ClientMessage ops(const QUuid &batchId, std::vector<Op> ops)
    {
        return {Ops{batchId, std::move(ops)}};
    }
    static ClientMessage presence(std::optional<NowPlaying> nowPlaying, std::optional<Here> here,
                                  Activity activity)
    {
        return {Presence{std::move(nowPlaying), std::move(here), activity}};
    }

    const Ops *asOps() const { return std::get_if<Ops>(&value); }
    const Presence *asPresence() const { return std::get_if<Presence>(&value); }

    // The tag: "ops" or "presence".
    QString type() const;

    // "v" 1 and "type", then the case's keys; absent presence objects are
    // written as null. Throws WireEncodingError for a value that cannot be written.
    QJsonObject toJson() const;
    // Every operation must read: this direction has no tolerant reading.
    static ClientMessage fromJson(const WireValue &json);

    friend bool operator==(const ClientMessage &, const ClientMessage &) = default;
};

size_t qHash(const ClientMessage &message, size_t seed = 0);

} // namespace quillet
