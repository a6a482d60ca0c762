/*
 * Turns a connection state into text and into a hash, both starting from the index of the variant
 * alternative it holds.
 */
#include "connection_state.h"

#include "core/model/value_hash.h"

namespace quillet {

QString ConnectionState::description() const
{
    // Case numbers follow the variant's declaration order, so reordering its alternatives would
    // mislabel states.
    switch (value.index()) {
    case 0:
        return QStringLiteral("idle");
    case 1:
        return QStringLiteral("connecting");
    case 2:
        return QStringLiteral("connected");
    case 3: {
        const auto &waiting = std::get<Waiting>(value);
        return QStringLiteral("waiting(%1, %2)").arg(waiting.attempt).arg(waiting.delay);
    }
    case 4:
        return QStringLiteral("stopped");
    default:
        return QStringLiteral("rejected");
    }
}

size_t qHash(const ConnectionState &state, size_t seed)
{
    size_t hash = ValueHash::combine(seed, state.value.index());
    // Only Waiting has fields; the index alone tells the others apart.
    if (const auto *waiting = std::get_if<ConnectionState::Waiting>(&state.value)) {
        hash = ValueHash::combine(hash, ::qHash(waiting->attempt));
        hash = ValueHash::combine(hash, ValueHash::ofDouble(waiting->delay));
    }
    return hash;
}

} // namespace quillet
