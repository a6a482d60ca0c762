#include "script_value.h"

#include "core/support/decimal_text.h"

#include <cctype>
#include <charconv>

namespace quillet {

namespace {

// The whole text as a C-locale decimal number: an optional sign, digits with an
// optional point, an optional exponent, or the words that strtod takes for
// infinity and NaN. Leading white space or anything left over gives nothing.
std::optional<double> parseWholeDecimal(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // from_chars refuses a leading "+", which the C library's reader takes.
    const bool plus = *begin == '+';
    if (plus)
        ++begin;
    if (plus && begin < end && (*begin == '-' || *begin == '+'))
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QString> ScriptValue::stringValue() const
{
    if (const auto *text = std::get_if<QString>(&m_storage))
        return *text;
    if (const auto *number = std::get_if<double>(&m_storage))
        return decimalText(*number);
    if (const auto *flag = std::get_if<bool>(&m_storage))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

std::optional<double> ScriptValue::doubleValue() const
{
    if (const auto *text = std::get_if<QString>(&m_storage))
        return parseWholeDecimal(*text);
    if (const auto *number = std::get_if<double>(&m_storage))
        return *number;
    if (const auto *flag = std::get_if<bool>(&m_storage))
        return *flag ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<ScriptValue::List> ScriptValue::listValue() const
{
    if (const auto *items = std::get_if<List>(&m_storage))
        return *items;
    return std::nullopt;
}

} // namespace quillet
