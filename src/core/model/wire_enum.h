#pragma once

#include <QHashFunctions>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quillet {

// Enumerations whose cases are written to JSON as fixed strings. Each one
// specialises WireEnumTraits with its type name (for error messages) and its raw
// values in case order; the enum's underlying values are 0, 1, 2, ... in that
// same order.
template <class E>
struct WireEnumTraits;

template <class E>
concept WireEnum = std::is_enum_v<E> && requires {
    { WireEnumTraits<E>::typeName } -> std::convertible_to<std::string_view>;
    WireEnumTraits<E>::rawValues.size();
};

template <WireEnum E>
QString toString(E value)
{
    const std::string_view raw = WireEnumTraits<E>::rawValues[static_cast<std::size_t>(value)];
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

// The case whose raw value is exactly `text` (case-sensitive), or nothing.
template <WireEnum E>
std::optional<E> fromString(QStringView text)
{
    const auto &raw = WireEnumTraits<E>::rawValues;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (text == QLatin1StringView(raw[i].data(), static_cast<qsizetype>(raw[i].size())))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template <WireEnum E>
constexpr auto allCases()
{
    constexpr std::size_t count = WireEnumTraits<E>::rawValues.size();
    std::array<E, count> cases{};
    for (std::size_t i = 0; i < count; ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

// A case hashes as its raw string.
template <WireEnum E>
size_t qHash(E value, size_t seed)
{
    return ::qHash(toString(value), seed);
}

} // namespace quillet
