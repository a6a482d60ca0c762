#pragma once

#include "core/support/date.h"
#include "wire_encoding_error.h"
#include "wire_enum.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace quillet {

// The one JSON form in which boards, items, operations, room messages, the
// snapshot and the outbox are stored and sent. Dates are whole milliseconds
// since 1970, UUIDs lowercase 36-character text, output compact UTF-8 with
// slashes unescaped and numbers in Qt's shortest round-trip form (290.0 is
// written as 290). Encoded byte lengths are limits of the system, so every
// writer goes through here.
//
// Value types take part by offering `QJsonObject toJson() const` (or
// QJsonValue) and `static T fromJson(const WireValue &)`. Those that are
// written often or measured also offer `void write(WireWriter &) const`,
// which encode() then uses: the same bytes without building a JSON tree.
namespace Wire {

inline constexpr int protocolVersion = 1;

// ---- dates -----------------------------------------------------------------

// Seconds × 1000 rounded to the nearest integer, halves away from zero. Throws
// WireEncodingError when that is not finite or leaves the signed 64-bit range.
qint64 milliseconds(Date date);
// count ÷ 1000.0.
Date dateFromMilliseconds(qint64 milliseconds);
// The date of the whole-millisecond count of `date` (rounds, halves away from
// zero), so a stamped time compares equal to itself after a trip through JSON.
Date truncatedToMilliseconds(Date date);

// `value` rounded to the nearest integer, halves away from zero, when that is
// finite and fits a signed 64-bit integer; nothing otherwise. Never casts a
// double out of range.
std::optional<qint64> roundedInt64(double value);
// `value` itself when it is a whole number that fits a signed 64-bit integer.
std::optional<qint64> exactInt64(double value);

// ---- UUIDs -----------------------------------------------------------------

// Only the 36-character 8-4-4-4-12 form, hex digits of either case (no
// braces, no other forms that QUuid alone would take).
std::optional<QUuid> parseUuid(QStringView text);
// Lowercase 36-character text.
QString uuidText(const QUuid &uuid);

// ---- writing values ----------------------------------------------------------

// A JSON number; throws WireEncodingError for a value that is not finite
// (Qt's writer would silently write null).
QJsonValue number(double value);
QJsonValue integer(qint64 value);
QJsonValue date(Date date);
inline QJsonValue uuid(const QUuid &value)
{
    return QJsonValue(uuidText(value));
}
template <WireEnum E> QJsonValue enumeration(E value)
{
    return QJsonValue(toString(value));
}

// ---- documents ---------------------------------------------------------------

// Compact UTF-8. Throws WireEncodingError, writing nothing, when the tree holds
// a number that is not finite.
QByteArray serialize(const QJsonObject &object);
QByteArray serialize(const QJsonArray &array);
// Parses a document (an object or array at the top). Throws WireDecodingError
// (data corrupted) for text that is not JSON.
WireValue parse(const QByteArray &bytes);

template <class T>
concept WritesItself = requires(const T &value, WireWriter &out)
{
    value.write(out);
};

template <class T> QByteArray encode(const T &value)
{
    if constexpr (WritesItself<T>) {
        WireWriter writer;
        value.write(writer);
        return writer.take();
    } else {
        return serialize(value.toJson());
    }
}

// encode(value).size() without making the bytes. Throws as encode() would.
template <WritesItself T> qsizetype encodedSize(const T &value)
{
    WireWriter counter(WireWriter::Mode::count);
    value.write(counter);
    return counter.size();
}

template <class T> T decode(const QByteArray &bytes)
{
    return T::fromJson(parse(bytes));
}

} // namespace Wire
} // namespace quillet
