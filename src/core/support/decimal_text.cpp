/*
 * Formats doubles as plain decimal text and rounds them to a number of decimals.
 */
#include "decimal_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace quillet {

QString decimalText(double value)
{
    // Non-finite values leave early; otherwise they would gain the ".0" added below.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Fixed notation of the largest double needs 309 digits before the point.
    std::array<char, 400> buffer{};
    // Without a precision argument, to_chars picks the fewest digits that read back exactly.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer.data(), static_cast<qsizetype>(result.ptr - buffer.data()));
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

double roundedToDecimals(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // For example, 48.8566 with 2 decimals: 4885.66 rounds to 4886, giving 48.86.
    return std::round(value * scale) / scale;
}

} // namespace quillet
