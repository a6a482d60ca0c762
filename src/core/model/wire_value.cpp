/*
 * Reads JSON values with strict type checks and reports failures with the key path of the value.
 * Each typed reader of WireValue tests the JSON type first and hands a mismatch to failType(),
 * which picks the error kind and throws through fail(). WireObject looks a key up, wraps the
 * result with its path and leaves the check to those readers. Paths grow as reading descends:
 * toObject() and toArray() spell out their own path and pass it to their children as the parent
 * path.
 */
#include "wire_value.h"

#include "wire.h"

namespace quillet {

namespace {

const char *typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "a boolean";
    case QJsonValue::Double:
        return "a number";
    case QJsonValue::String:
        return "a string";
    case QJsonValue::Array:
        return "an array";
    case QJsonValue::Object:
        return "an object";
    case QJsonValue::Undefined:
        break;
    }
    return "nothing";
}

} // namespace

// Combines the parent path with this value's index or key. Parent "items" and index 2 give
// "items[2]"; an object there with key "payload" gives "items[2].payload". A value with neither is
// a root and returns its given path.
QString WireValue::path() const
{
    if (m_index >= 0)
        return m_parentPath + u'[' + QString::number(m_index) + u']';
    if (m_key.isNull())
        return m_parentPath;
    if (m_parentPath.isEmpty())
        return QString(m_key);
    return m_parentPath + u'.' + m_key;
}

void WireValue::fail(WireDecodingError::Kind kind, const QString &description) const
{
    throw WireDecodingError(kind, path(), description);
}

// Called once a type test has failed. Missing and null are singled out first, because they would
// otherwise be reported as a type mismatch.
void WireValue::failType(const char *expected) const
{
    if (m_value.isUndefined()) {
        const QString fullPath = path();
        // Keeps only the last part of the path for the message: "items[2].payload" yields
        // "payload", and a path without a dot is used whole.
        const qsizetype dot = fullPath.lastIndexOf(u'.');
        const QString key = dot < 0 ? fullPath : fullPath.mid(dot + 1);
        fail(WireDecodingError::Kind::keyNotFound,
             QStringLiteral("No value associated with key \"%1\".").arg(key));
    }
    if (m_value.isNull()) {
        fail(WireDecodingError::Kind::valueNotFound,
             QStringLiteral("Expected %1 but found null instead.").arg(QLatin1StringView(expected)));
    }
    fail(WireDecodingError::Kind::typeMismatch,
         QStringLiteral("Expected %1 but found %2 instead.")
             .arg(QLatin1StringView(expected), QLatin1StringView(typeName(m_value))));
}

QString WireValue::toString() const
{
    if (!m_value.isString())
        failType("a string");
    return m_value.toString();
}

double WireValue::toDouble() const
{
    if (!m_value.isDouble())
        failType("a number");
    return m_value.toDouble();
}

bool WireValue::isInteger() const
{
    // Qt keeps whole numbers within range as integers; what is left as a double
    // is a fraction or out of range, which QJsonValue::toInteger() refuses by
    // returning the default. Ask twice so that a stored 0 or 1 is told from a
    // refusal.
    return m_value.isDouble() && (m_value.toInteger(0) != 0 || m_value.toInteger(1) == 0);
}

qint64 WireValue::toInteger() const
{
    // Sorts out missing, null and non-number values first, so the error at the end concerns only
    // numbers with a fraction or outside the range.
    if (!m_value.isDouble())
        failType("an integer");
    if (isInteger())
        return m_value.toInteger();
    fail(WireDecodingError::Kind::typeMismatch,
         QStringLiteral("Expected an integer that fits 64 bits but found %1 instead.")
             .arg(m_value.toDouble()));
}

bool WireValue::toBool() const
{
    if (!m_value.isBool())
        failType("a boolean");
    return m_value.toBool();
}

Date WireValue::toDate() const
{
    // Repeats the test toInteger() makes so that the message mentions a date; a fractional number
    // still fails inside toInteger().
    if (!m_value.isDouble())
        failType("a date in whole milliseconds");
    return Wire::dateFromMilliseconds(toInteger());
}

QUuid WireValue::toUuid() const
{
    const QString text = toString();
    if (auto uuid = Wire::parseUuid(text))
        return *uuid;
    fail(WireDecodingError::Kind::dataCorrupted, QStringLiteral("Not a UUID: ") + text);
}

WireObject WireValue::toObject() const
{
    if (!m_value.isObject())
        failType("an object");
    // The path is built here once, and the object then passes it to each value looked up in it.
    return WireObject(m_value.toObject(), path());
}

std::vector<WireValue> WireValue::toArray() const
{
    if (!m_value.isArray())
        failType("an array");
    const QJsonArray array = m_value.toArray();
    // Computed once outside the loop; the elements share this string and add only their index when
    // a path is asked for.
    const QString arrayPath = path();
    std::vector<WireValue> elements;
    elements.reserve(static_cast<std::size_t>(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i)
        elements.emplace_back(array.at(i), arrayPath, i);
    return elements;
}

WireValue WireObject::value(QLatin1StringView key) const
{
    // QJsonObject gives an undefined value for an absent key, which isMissing() and failType()
    // rely on. The key is kept as a view and not copied.
    return WireValue(m_object.value(key), m_path, key);
}

WireObject WireObject::object(QLatin1StringView key) const
{
    return value(key).toObject();
}

std::optional<QString> WireObject::optionalString(QLatin1StringView key) const
{
    const WireValue v = value(key);
    // Only a missing key or null gives nothing. A present value of the wrong type still throws,
    // and the other optional readers follow the same rule.
    return v.isAbsent() ? std::nullopt : std::optional(v.toString());
}

std::optional<double> WireObject::optionalNumber(QLatin1StringView key) const
{
    const WireValue v = value(key);
    return v.isAbsent() ? std::nullopt : std::optional(v.toDouble());
}

std::optional<qint64> WireObject::optionalInteger(QLatin1StringView key) const
{
    const WireValue v = value(key);
    return v.isAbsent() ? std::nullopt : std::optional(v.toInteger());
}

std::optional<Date> WireObject::optionalDate(QLatin1StringView key) const
{
    const WireValue v = value(key);
    return v.isAbsent() ? std::nullopt : std::optional(v.toDate());
}

std::optional<QUuid> WireObject::optionalUuid(QLatin1StringView key) const
{
    const WireValue v = value(key);
    return v.isAbsent() ? std::nullopt : std::optional(v.toUuid());
}

} // namespace quillet
