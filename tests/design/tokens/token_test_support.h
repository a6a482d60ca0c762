#pragma once

#include "design/rgba.h"

#include <QString>

#include <cmath>
#include <ostream>

namespace quillet {

// "#rrggbb" of a colour whose components are whole multiples of 1/255, or
// "#rrggbb@alpha" when it is not opaque; anything else reads "off-grid".
inline QString describe(const Rgba &c)
{
    const auto byte = [](double v) { return int(std::lround(v * 255)); };
    for (double v : {c.r, c.g, c.b}) {
        if (std::abs(v * 255 - std::round(v * 255)) > 1e-9)
            return QStringLiteral("off-grid");
    }
    QString text = QStringLiteral("#%1%2%3")
                       .arg(byte(c.r), 2, 16, QLatin1Char('0'))
                       .arg(byte(c.g), 2, 16, QLatin1Char('0'))
                       .arg(byte(c.b), 2, 16, QLatin1Char('0'));
    if (c.a != 1)
        text += QStringLiteral("@%1").arg(c.a);
    return text;
}

inline void PrintTo(const Rgba &c, std::ostream *os)
{
    *os << describe(c).toStdString() << " (" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

} // namespace quillet

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
