/*
 * Converts dates, numbers and UUIDs to and from their wire form, and whole JSON trees to bytes and
 * back. Doubles become integers through the two Int64 helpers, which return nothing when no valid
 * result exists; milliseconds() turns that into an exception, and the date functions build on it.
 * Bytes are produced by a WireWriter and parsed by Qt into a root WireValue, from which typed
 * reading starts.
 */
#include "wire.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace quillet::Wire {

namespace {

// 2^63 as a double: the first value beyond the signed 64-bit range.
constexpr double twoTo63 = 9223372036854775808.0;

bool fitsInt64(double value)
{
    // The lower bound is inclusive because -2^63 is itself a valid qint64, while +2^63 is one past
    // the largest, so the upper bound is strict.
    return value >= -twoTo63 && value < twoTo63;
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

[[noreturn]] void refuseNonFinite()
{
    throw WireEncodingError(QStringLiteral("A number that is not finite cannot be written."));
}

} // namespace

std::optional<qint64> roundedInt64(double value)
{
    const double rounded = std::round(value); // halves away from zero
    // The range is tested after rounding and before the cast, since casting an out-of-range double
    // to an integer is undefined behaviour.
    if (!std::isfinite(rounded) || !fitsInt64(rounded))
        return std::nullopt;
    return static_cast<qint64>(rounded);
}

std::optional<qint64> exactInt64(double value)
{
    // Refuses a fraction instead of rounding it: 3.0 gives 3, 3.5 gives nothing.
    if (!std::isfinite(value) || std::trunc(value) != value || !fitsInt64(value))
        return std::nullopt;
    return static_cast<qint64>(value);
}

qint64 milliseconds(Date date)
{
    // 0.0625 s becomes 62.5 and is stored as 63; -0.0625 s becomes -63.
    if (auto ms = roundedInt64(date.secondsSince1970 * 1000.0))
        return *ms;
    throw WireEncodingError(QStringLiteral("A date of %1 seconds since 1970 has no whole-millisecond form.")
                                .arg(date.secondsSince1970));
}

Date dateFromMilliseconds(qint64 milliseconds)
{
    return Date{static_cast<double>(milliseconds) / 1000.0};
}

Date truncatedToMilliseconds(Date date)
{
    return dateFromMilliseconds(milliseconds(date));
}

std::optional<QUuid> parseUuid(QStringView text)
{
    // The length is settled first, so the loop below can index all 36 places, and the braced
    // 38-character form is turned away here.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? text[i] != u'-' : !isHexDigit(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces); // Qt writes lowercase
}

QJsonValue number(double value)
{
    // Checked before the QJsonValue is built, so the error arises where the value is made and not
    // later while the tree is written.
    if (!std::isfinite(value))
        refuseNonFinite();
    return QJsonValue(value);
}

QJsonValue integer(qint64 value)
{
    return QJsonValue(value);
}

QJsonValue date(Date date)
{
    return QJsonValue(milliseconds(date));
}

QByteArray serialize(const QJsonObject &object)
{
    // Every writer goes through number(); the writer's own check guards
    // values built by hand, as it meets them.
    WireWriter writer;
    writer.json(object);
    return writer.take();
}

QByteArray serialize(const QJsonArray &array)
{
    WireWriter writer;
    writer.json(array);
    return writer.take();
}

WireValue parse(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        throw WireDecodingError(WireDecodingError::Kind::dataCorrupted, QString(),
                                QStringLiteral("The given data was not valid JSON (%1 at offset %2).")
                                    .arg(error.errorString())
                                    .arg(error.offset));
    }
    // The root gets no path, so child paths start directly with their key and an error on the root
    // itself reads "the top level".
    if (document.isArray())
        return WireValue(QJsonValue(document.array()));
    return WireValue(QJsonValue(document.object()));
}

} // namespace quillet::Wire
