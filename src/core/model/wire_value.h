#pragma once

#include "core/support/date.h"
#include "wire_decoding_error.h"
#include "wire_enum.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quillet {

class WireObject;

// One JSON value being read, with the key path that leads to it. The typed
// readers throw WireDecodingError naming that path: a missing value is "key not
// found", null is "value not found", the wrong JSON type is "type mismatch".
// Nothing is defaulted, clamped or converted between types.
//
// The path is spelled out only when it is asked for (an error, a child
// object): a value keeps the path of its parent, shared, and its own key or
// index. Keys are taken as views, so they must outlive the values read
// through them, as the literal keys of the readers do.
class WireValue {
public:
    WireValue() = default;
    explicit WireValue(QJsonValue value, QString path = {})
        : m_value(std::move(value)), m_parentPath(std::move(path))
    {
    }
    // The value under `key` of the object at `parentPath`.
    WireValue(QJsonValue value, QString parentPath, QLatin1StringView key)
        : m_value(std::move(value)), m_parentPath(std::move(parentPath)), m_key(key)
    {
    }
    // Element `index` of the array at `parentPath`.
    WireValue(QJsonValue value, QString parentPath, qsizetype index)
        : m_value(std::move(value)), m_parentPath(std::move(parentPath)), m_index(index)
    {
    }

    const QJsonValue &json() const { return m_value; }
    QString path() const;

    // The key was not there at all.
    bool isMissing() const { return m_value.isUndefined(); }
    // Missing or JSON null: how an optional field reads as absent.
    bool isAbsent() const { return m_value.isUndefined() || m_value.isNull(); }
    // A number that toInteger() takes.
    bool isInteger() const;

    QString toString() const;
    double toDouble() const;
    // A number with no fractional part that fits a signed 64-bit integer.
    qint64 toInteger() const;
    bool toBool() const;
    // Whole milliseconds since 1970 as a signed 64-bit integer.
    Date toDate() const;
    // Text in the 36-character 8-4-4-4-12 form, hex digits of either case;
    // anything else fails with "Not a UUID: " and the text as received.
    QUuid toUuid() const;
    WireObject toObject() const;
    // The elements, each with its own path ("key[3]").
    std::vector<WireValue> toArray() const;

    template <WireEnum E> E toEnum() const
    {
        const QString text = toString();
        if (auto value = fromString<E>(text))
            return *value;
        fail(WireDecodingError::Kind::dataCorrupted,
             QStringLiteral("Cannot initialize %1 from invalid String value %2")
                 .arg(QLatin1StringView(WireEnumTraits<E>::typeName.data(),
                                        static_cast<qsizetype>(WireEnumTraits<E>::typeName.size())),
                      text));
    }

    // Reads a value type through its static fromJson(const WireValue &).
    template <class T> T decode() const { return T::fromJson(*this); }

    [[noreturn]] void fail(WireDecodingError::Kind kind, const QString &description) const;

private:
    [[noreturn]] void failType(const char *expected) const;

    QJsonValue m_value = QJsonValue(QJsonValue::Undefined);
    QString m_parentPath;
    QLatin1StringView m_key;
    qsizetype m_index = -1;
};

// A JSON object being read. value() of a key that is not there gives a missing
// WireValue, so the required readers below fail with "key not found" and the
// optional ones give nothing for a missing key or null.
class WireObject {
public:
    WireObject() = default;
    WireObject(QJsonObject object, QString path) : m_object(std::move(object)), m_path(std::move(path)) {}

    const QJsonObject &json() const { return m_object; }
    const QString &path() const { return m_path; }

    bool contains(QLatin1StringView key) const { return m_object.contains(key); }
    WireValue value(QLatin1StringView key) const;

    QString string(QLatin1StringView key) const { return value(key).toString(); }
    double number(QLatin1StringView key) const { return value(key).toDouble(); }
    qint64 integer(QLatin1StringView key) const { return value(key).toInteger(); }
    bool boolean(QLatin1StringView key) const { return value(key).toBool(); }
    Date date(QLatin1StringView key) const { return value(key).toDate(); }
    QUuid uuid(QLatin1StringView key) const { return value(key).toUuid(); }
    WireObject object(QLatin1StringView key) const;
    std::vector<WireValue> array(QLatin1StringView key) const { return value(key).toArray(); }
    template <WireEnum E> E enumeration(QLatin1StringView key) const { return value(key).toEnum<E>(); }
    template <class T> T decode(QLatin1StringView key) const { return T::fromJson(value(key)); }

    std::optional<QString> optionalString(QLatin1StringView key) const;
    std::optional<double> optionalNumber(QLatin1StringView key) const;
    std::optional<qint64> optionalInteger(QLatin1StringView key) const;
    std::optional<Date> optionalDate(QLatin1StringView key) const;
    std::optional<QUuid> optionalUuid(QLatin1StringView key) const;
    template <WireEnum E> std::optional<E> optionalEnumeration(QLatin1StringView key) const
    {
        const WireValue v = value(key);
        if (v.isAbsent())
            return std::nullopt;
        return v.toEnum<E>();
    }

private:
    QJsonObject m_object;
    QString m_path;
};

} // namespace quillet
