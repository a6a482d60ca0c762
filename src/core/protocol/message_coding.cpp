/*
 * Holds the envelope, tag and list handling that message readers and writers share. A writer
 * starts from envelope() and adds its own keys; a reader calls tagOf() first and ends in
 * failUnknownTag() when no case matches. Lists keep their order in both directions.
 */
#include "message_coding.h"

#include "core/model/wire.h"
#include "message_keys.h"

namespace quillet::MessageCoding {

QJsonObject envelope(const QString &type)
{
    return QJsonObject{{MessageKeys::v, Wire::protocolVersion}, {MessageKeys::type, type}};
}

QString tagOf(const WireObject &object)
{
    return object.string(MessageKeys::type);
}

void failUnknownTag(const WireObject &object, const QString &tag)
{
    // Failing through the "type" value ties the error to that key rather than to the whole
    // message.
    object.value(MessageKeys::type)
        .fail(WireDecodingError::Kind::dataCorrupted, QStringLiteral("Unknown message type: ") + tag);
}

QJsonArray opsArray(const std::vector<Op> &ops)
{
    QJsonArray array;
    for (const Op &op : ops)
        array.append(op.toJson());
    return array;
}

// No element is skipped here, unlike with ForwardCompatibleOp, which drops upserts of unknown
// kinds.
std::vector<Op> readOps(const WireObject &object)
{
    std::vector<Op> ops;
    for (const WireValue &element : object.array(MessageKeys::ops))
        ops.push_back(Op::fromJson(element));
    return ops;
}

QJsonArray slotsArray(const std::vector<PartnerID> &slotList)
{
    QJsonArray array;
    for (PartnerID slot : slotList)
        array.append(Wire::enumeration(slot));
    return array;
}

std::vector<PartnerID> readSlots(const WireValue &value)
{
    std::vector<PartnerID> slotList;
    for (const WireValue &element : value.toArray())
        slotList.push_back(element.toEnum<PartnerID>());
    return slotList;
}

} // namespace quillet::MessageCoding
