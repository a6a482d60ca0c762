#pragma once

#include "core/model/op.h"
#include "core/model/partner_id.h"
#include "core/model/wire_value.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace quillet {

// Pieces shared by the readers and writers of both directions' messages.
namespace MessageCoding {

// A new message object holding "v" and "type".
QJsonObject envelope(const QString &type);
// The "type" of a message object; fails the reading when it is missing or not text.
QString tagOf(const WireObject &object);
// Fails the reading for a tag the direction does not know.
[[noreturn]] void failUnknownTag(const WireObject &object, const QString &tag);

QJsonArray opsArray(const std::vector<Op> &ops);
std::vector<Op> readOps(const WireObject &object);

QJsonArray slotsArray(const std::vector<PartnerID> &slotList);
std::vector<PartnerID> readSlots(const WireValue &value);

// An optional object: null when absent.
template <class T> QJsonValue nullable(const std::optional<T> &value)
{
    return value ? QJsonValue(value->toJson()) : QJsonValue(QJsonValue::Null);
}

// Missing and null both read as absent.
template <class T> std::optional<T> readOptional(const WireObject &object, QLatin1StringView key)
{
    const WireValue value = object.value(key);
    if (value.isAbsent())
        return std::nullopt;
    return T::fromJson(value);
}

} // namespace MessageCoding
} // namespace quillet
