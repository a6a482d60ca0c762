#pragma once

#include "core/outbox/outbox_batch.h"

#include <variant>

namespace quillet {

// What SyncClient::send did with a new batch. Either way the batch is in the
// outbox until the room's ack; `transmitted` only means the socket took it.
struct SendOutcome {
    struct Transmitted {
        OutboxBatch batch;
        friend bool operator==(const Transmitted &, const Transmitted &) = default;
    };
    struct Queued { // kept for a later connection
        OutboxBatch batch;
        friend bool operator==(const Queued &, const Queued &) = default;
    };

    std::variant<Transmitted, Queued> value;

    static SendOutcome transmitted(OutboxBatch batch) { return {Transmitted{std::move(batch)}}; }
    static SendOutcome queued(OutboxBatch batch) { return {Queued{std::move(batch)}}; }

    bool isTransmitted() const { return std::holds_alternative<Transmitted>(value); }
    bool isQueued() const { return std::holds_alternative<Queued>(value); }
    const OutboxBatch &batch() const
    {
        return isTransmitted() ? std::get<Transmitted>(value).batch : std::get<Queued>(value).batch;
    }

    friend bool operator==(const SendOutcome &, const SendOutcome &) = default;
};

inline size_t qHash(const SendOutcome &outcome, size_t seed = 0)
{
    return QtPrivate::QHashCombine()(QtPrivate::QHashCombine()(seed, outcome.value.index()),
                                     qHash(outcome.batch()));
}

} // namespace quillet
