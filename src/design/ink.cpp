#include "ink.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quillet::DS::Ink {

Rgba color(QStringView token)
{
    for (const Marker &marker : markers) {
        if (token == marker.token)
            return marker.color;
    }
    return Rgba::fromHex(0x2d2824);
}

bool isPale(QStringView token)
{
    return token == QLatin1String("chalk") || token == QLatin1String("sun");
}

double drawOnDuration(double length)
{
    // An infinite length clamps like a long one; NaN takes the shortest time
    // rather than poisoning the animation.
    if (!std::isfinite(length))
        return std::isinf(length) && length > 0 ? 2.6 : 0.4;
    return std::min(2.6, std::max(0.4, length / 650.0 + 0.25));
}

size_t qHash(const Marker &marker, size_t seed) noexcept
{
    return qHashMulti(seed, marker.token, marker.name, marker.color.r, marker.color.g, marker.color.b,
                      marker.color.a);
}

size_t qHash(const Nib &nib, size_t seed) noexcept
{
    return qHashMulti(seed, nib.name, nib.width);
}

} // namespace quillet::DS::Ink
