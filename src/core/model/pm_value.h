#pragma once

#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonValue>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace quillet {

// One JSON value inside the attributes of a rich-text node or mark. Carried
// exactly as read so that attributes this system does not know survive.
struct PMValue {
    using Array = std::vector<PMValue>;
    using Object = std::map<QString, PMValue>;
    // The cases in order: string, int, double, bool, array, object, null.
    using Storage = std::variant<QString, qint64, double, bool, Array, Object, std::nullptr_t>;

    Storage value = nullptr;

    static PMValue string(QString text) { return PMValue{Storage(std::in_place_index<0>, std::move(text))}; }
    static PMValue integer(qint64 number) { return PMValue{Storage(std::in_place_index<1>, number)}; }
    static PMValue real(double number) { return PMValue{Storage(std::in_place_index<2>, number)}; }
    static PMValue boolean(bool flag) { return PMValue{Storage(std::in_place_index<3>, flag)}; }
    static PMValue array(Array elements)
    {
        return PMValue{Storage(std::in_place_index<4>, std::move(elements))};
    }
    static PMValue object(Object members)
    {
        return PMValue{Storage(std::in_place_index<5>, std::move(members))};
    }
    static PMValue null() { return PMValue{}; }

    // The text of a string value; nothing for every other case.
    std::optional<QString> stringValue() const;

    QJsonValue toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    // Null, then bool, then integer, then any other number, string, array,
    // object; anything else fails with "Unsupported JSON value in ProseMirror
    // attrs".
    static PMValue fromJson(const WireValue &json);

    // By case, then content: text under canonical equivalence, doubles
    // numerically, objects by key set (keys compared canonically) and values.
    friend bool operator==(const PMValue &lhs, const PMValue &rhs);
};

using PMAttrs = PMValue::Object;

bool attrsEqual(const PMAttrs &lhs, const PMAttrs &rhs);
size_t qHash(const PMValue &value, size_t seed);
size_t qHashAttrs(const PMAttrs &attrs, size_t seed);

PMAttrs readAttrs(const WireValue &json);
QJsonObject writeAttrs(const PMAttrs &attrs);
void writeAttrs(const PMAttrs &attrs, WireWriter &out);

} // namespace quillet
