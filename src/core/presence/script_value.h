#pragma once

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace quillet {

// One value of a player script's answer: text, a number, a truth value, a list
// of values, or the null value. Compared by case and payload.
class ScriptValue {
public:
    struct Missing {
        friend bool operator==(const Missing &, const Missing &) = default;
    };
    using List = std::vector<ScriptValue>;
    using Storage = std::variant<QString, double, bool, List, Missing>;

    ScriptValue() : m_storage(Missing{}) {}
    static ScriptValue string(QString text) { return ScriptValue(Storage(std::move(text))); }
    static ScriptValue number(double value) { return ScriptValue(Storage(value)); }
    static ScriptValue boolean(bool value) { return ScriptValue(Storage(value)); }
    static ScriptValue list(List items) { return ScriptValue(Storage(std::move(items))); }
    static ScriptValue missing() { return ScriptValue(); }

    const Storage &storage() const { return m_storage; }
    bool isString() const { return std::holds_alternative<QString>(m_storage); }
    bool isNumber() const { return std::holds_alternative<double>(m_storage); }
    bool isBoolean() const { return std::holds_alternative<bool>(m_storage); }
    bool isList() const { return std::holds_alternative<List>(m_storage); }
    bool isMissing() const { return std::holds_alternative<Missing>(m_storage); }

    // Text as-is; a number as its shortest decimal text (3 gives "3.0"); a truth
    // value as "true" or "false"; nothing for a list or the null value.
    std::optional<QString> stringValue() const;
    // A number as-is; a truth value as 1 or 0; text read whole as a C-locale
    // decimal number (nothing when it begins with white space or anything is
    // left over); nothing for a list or the null value.
    std::optional<double> doubleValue() const;
    // The items of a list; nothing otherwise.
    std::optional<List> listValue() const;

    friend bool operator==(const ScriptValue &, const ScriptValue &) = default;

private:
    explicit ScriptValue(Storage storage) : m_storage(std::move(storage)) {}
    Storage m_storage;
};

} // namespace quillet
