/*
 * Writes, reads and hashes the two kinds of message a computer sends: a batch of operations or its
 * presence. The kind lives in the variant alone; type() derives the tag from it, toJson() puts
 * that tag in the envelope, and fromJson() picks the case from it. A third kind would need a
 * branch in each of these and in qHash.
 */
#include "client_message.h"

#include "core/model/value_hash.h"
#include "core/model/wire.h"
#include "message_coding.h"
#include "message_keys.h"

namespace quillet {

using namespace MessageCoding;

QString ClientMessage::type() const
{
    return asOps() ? QStringLiteral("ops") : QStringLiteral("presence");
}

QJsonObject ClientMessage::toJson() const
{
    QJsonObject json = envelope(type());
    if (const Ops *ops = asOps()) {
        json.insert(MessageKeys::batchId, Wire::uuid(ops->batchId));
        json.insert(MessageKeys::ops, opsArray(ops->ops));
    } else {
        // With two alternatives in the variant, not being Ops means Presence, so the pointer is
        // not null here.
        const Presence &presence = *asPresence();
        json.insert(MessageKeys::nowPlaying, nullable(presence.nowPlaying));
        json.insert(MessageKeys::here, nullable(presence.here));
        json.insert(MessageKeys::activity, Wire::enumeration(presence.activity));
    }
    return json;
}

ClientMessage ClientMessage::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    const QString tag = tagOf(object);
    if (tag == u"ops") {
        const QUuid batchId = object.uuid(MessageKeys::batchId);
        return ops(batchId, readOps(object));
    }
    if (tag == u"presence") {
        // Both locals are read in separate statements because the order in which call arguments
        // are evaluated is not fixed in C++.
        auto nowPlaying = readOptional<NowPlaying>(object, MessageKeys::nowPlaying);
        auto here = readOptional<Here>(object, MessageKeys::here);
        return presence(std::move(nowPlaying), std::move(here),
                        object.enumeration<Activity>(MessageKeys::activity));
    }
    failUnknownTag(object, tag);
}

size_t qHash(const ClientMessage &message, size_t seed)
{
    // The case index goes in first, so the two kinds start from different values even when their
    // contents hash alike.
    size_t h = ValueHash::combine(seed, message.value.index());
    if (const ClientMessage::Ops *ops = message.asOps()) {
        h = ValueHash::combine(h, ::qHash(ops->batchId));
        for (const Op &op : ops->ops)
            h = ValueHash::combine(h, qHash(op, 0));
        return ValueHash::combine(h, ops->ops.size());
    }
    const ClientMessage::Presence &presence = *message.asPresence();
    h = ValueHash::combine(
        h, ValueHash::ofOptional(presence.nowPlaying, [](const NowPlaying &np) { return qHash(np); }));
    h = ValueHash::combine(
        h, ValueHash::ofOptional(presence.here, [](const Here &here) { return qHash(here); }));
    return ValueHash::combine(h, qHash(presence.activity, 0));
}

} // namespace quillet
