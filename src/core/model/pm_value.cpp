/*
 * Handles a JSON value held in a variant, and the attribute maps built from such values. Values
 * and maps call each other recursively: an object value goes to the map functions, which come back
 * to the value functions for each member. Equality ignores differences in Unicode composition in
 * text and in keys, and the hashes are built to agree with it. Reading and writing keep the
 * strings as they are.
 */
#include "pm_value.h"

#include "value_hash.h"
#include "wire.h"

#include <algorithm>

namespace quillet {

namespace {

// Lists the entries sorted by canonical key. The map orders its keys by raw UTF-16 units, so two
// spellings of one key can sit at different places in two maps. The values are pointers into
// attrs, which must outlive the list and stay unchanged.
std::vector<std::pair<QString, const PMValue *>> canonicalEntries(const PMAttrs &attrs)
{
    std::vector<std::pair<QString, const PMValue *>> entries;
    entries.reserve(attrs.size());
    for (const auto &[key, value] : attrs)
        entries.emplace_back(UnicodeText::canonical(key), &value);
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return entries;
}

} // namespace

std::optional<QString> PMValue::stringValue() const
{
    if (const QString *text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

QJsonValue PMValue::toJson() const
{
    // The lambda names its return type because the branches return different ones, and std::visit
    // needs a single type for all cases. The final else is the null case.
    return std::visit(
        [](const auto &v) -> QJsonValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                return QJsonValue(v);
            else if constexpr (std::is_same_v<T, qint64>)
                return Wire::integer(v);
            else if constexpr (std::is_same_v<T, double>)
                return Wire::number(v);
            else if constexpr (std::is_same_v<T, bool>)
                return QJsonValue(v);
            else if constexpr (std::is_same_v<T, Array>) {
                QJsonArray array;
                for (const PMValue &element : v)
                    array.append(element.toJson());
                return array;
            } else if constexpr (std::is_same_v<T, Object>)
                return writeAttrs(v);
            else
                return QJsonValue(QJsonValue::Null);
        },
        value);
}

PMValue PMValue::fromJson(const WireValue &json)
{
    const QJsonValue &v = json.json();
    switch (v.type()) {
    case QJsonValue::Null:
        return null();
    case QJsonValue::Bool:
        return boolean(v.toBool());
    case QJsonValue::Double:
        // JSON has one number type, so the integer test picks the case. The choice lasts: integer
        // 1 and real 1.0 are different cases and compare unequal.
        return json.isInteger() ? integer(json.toInteger()) : real(v.toDouble());
    case QJsonValue::String:
        return string(v.toString());
    case QJsonValue::Array: {
        Array elements;
        for (const WireValue &element : json.toArray())
            elements.push_back(fromJson(element));
        return array(std::move(elements));
    }
    case QJsonValue::Object:
        return object(readAttrs(json));
    case QJsonValue::Undefined:
        break;
    }
    // Only an undefined value gets here. No return follows, so this relies on fail not coming
    // back.
    json.fail(WireDecodingError::Kind::dataCorrupted,
              QStringLiteral("Unsupported JSON value in ProseMirror attrs"));
}

bool operator==(const PMValue &lhs, const PMValue &rhs)
{
    // Values of different cases are unequal, even integer 0 and false. The check also guards
    // std::get below, which would throw for a case that rhs does not hold.
    if (lhs.value.index() != rhs.value.index())
        return false;
    return std::visit(
        [&rhs](const auto &l) -> bool {
            using T = std::decay_t<decltype(l)>;
            const T &r = std::get<T>(rhs.value);
            // Text and objects need the canonical comparison. Arrays fall through to the vector's
            // ==, which checks the length and calls this operator for each element, so their order
            // counts.
            if constexpr (std::is_same_v<T, QString>)
                return UnicodeText::equal(l, r);
            else if constexpr (std::is_same_v<T, PMValue::Object>)
                return attrsEqual(l, r);
            else if constexpr (std::is_same_v<T, std::nullptr_t>)
                return true;
            else
                return l == r;
        },
        lhs.value);
}

bool attrsEqual(const PMAttrs &lhs, const PMAttrs &rhs)
{
    // With equal sizes the loop below needs to test only one iterator for its end.
    if (lhs.size() != rhs.size())
        return false;
    // Usually the keys match exactly; only otherwise compare canonical forms.
    bool sameKeys = true;
    for (auto l = lhs.begin(), r = rhs.begin(); l != lhs.end(); ++l, ++r) {
        if (l->first != r->first) {
            sameKeys = false;
            break;
        }
        if (!(l->second == r->second))
            return false;
    }
    if (sameKeys)
        return true;
    // Say lhs is {"z": 2, "é": 1} with é as one unit, and rhs is {"é": 1, "z": 2} with é as e plus
    // a combining accent. The first loop meets "z" against "é" and stops. Sorted by canonical key,
    // both lists have the same order, the pairs match and the maps are equal.
    const auto left = canonicalEntries(lhs);
    const auto right = canonicalEntries(rhs);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i].first != right[i].first || !(*left[i].second == *right[i].second))
            return false;
    }
    return true;
}

size_t qHash(const PMValue &value, size_t seed)
{
    // The case index goes in first, in line with equality, which never matches across cases.
    size_t h = ValueHash::combine(seed, value.value.index());
    return std::visit(
        [h](const auto &v) -> size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                return ValueHash::ofText(v, h);
            else if constexpr (std::is_same_v<T, qint64>)
                return ::qHash(v, h);
            else if constexpr (std::is_same_v<T, double>)
                return ValueHash::ofDouble(v, h);
            else if constexpr (std::is_same_v<T, bool>)
                return ::qHash(v, h);
            else if constexpr (std::is_same_v<T, PMValue::Array>) {
                // The length and then the elements in order, as array equality sees them.
                size_t result = ValueHash::combine(h, v.size());
                for (const PMValue &element : v)
                    result = ValueHash::combine(result, qHash(element, 0));
                return result;
            } else if constexpr (std::is_same_v<T, PMValue::Object>)
                return qHashAttrs(v, h);
            else
                return h;
        },
        value.value);
}

size_t qHashAttrs(const PMAttrs &attrs, size_t seed)
{
    // Order-free, since canonically equal keys may sort differently.
    size_t sum = 0;
    // Each key is combined with its own value before adding, so {a: 1, b: 2} and {a: 2, b: 1} add
    // different terms. Addition gives the same sum in whatever order the map yields them, and
    // unsigned overflow simply wraps.
    for (const auto &[key, value] : attrs)
        sum += ValueHash::combine(ValueHash::ofText(key), qHash(value, 0));
    return ValueHash::combine(ValueHash::combine(seed, attrs.size()), sum);
}

PMAttrs readAttrs(const WireValue &json)
{
    const WireObject object = json.toObject();
    PMAttrs attrs;
    for (auto it = object.json().constBegin(); it != object.json().constEnd(); ++it) {
        const QString key = it.key();
        // The child carries its full dotted path: key "color" under path "attrs" becomes
        // "attrs.color". With an empty parent path the key stands alone, without a leading dot.
        const QString path = json.path().isEmpty() ? key : json.path() + u'.' + key;
        attrs.emplace(key, PMValue::fromJson(WireValue(it.value(), path)));
    }
    return attrs;
}

QJsonObject writeAttrs(const PMAttrs &attrs)
{
    QJsonObject object;
    for (const auto &[key, value] : attrs)
        object.insert(key, value.toJson());
    return object;
}

void PMValue::write(WireWriter &out) const
{
    std::visit(
        [&out](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            // The branches must cover the same cases as toJson, or the two wire forms drift apart.
            // An object goes to the writeAttrs overload that takes a writer, which calls back here
            // for each member.
            if constexpr (std::is_same_v<T, QString>)
                out.string(v);
            else if constexpr (std::is_same_v<T, qint64>)
                out.integer(v);
            else if constexpr (std::is_same_v<T, double>)
                out.number(v);
            else if constexpr (std::is_same_v<T, bool>)
                out.boolean(v);
            else if constexpr (std::is_same_v<T, Array>) {
                out.beginArray();
                for (const PMValue &element : v)
                    element.write(out);
                out.endArray();
            } else if constexpr (std::is_same_v<T, Object>)
                writeAttrs(v, out);
            else
                out.null();
        },
        value);
}

void writeAttrs(const PMAttrs &attrs, WireWriter &out)
{
    // The keys are the reader's own and so unchecked: written as strings, in
    // the map's order, which is the order of their UTF-16 units as Qt keeps them.
    out.beginObject();
    for (const auto &[key, value] : attrs) {
        out.keyText(key);
        value.write(out);
    }
    out.endObject();
}

} // namespace quillet
