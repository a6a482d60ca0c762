/*
 * A pull outward along the turned diagonal raises the scale before it is settled, one inward
 * lowers it, and one across the diagonal adds nothing.
 */
#include "grip_pull.h"

#include "core/model/board_constants.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillet::GripPull {

double pulled(QSizeF travel, double base, QSizeF itemSize, double rotationDegrees, double boardScale)
{
    const double w = itemSize.width();
    const double h = itemSize.height();
    const double half = std::sqrt(w * w + h * h) / 2;
    if (!(half > 0))
        return base;
    const double angle = std::atan2(h, w) + rotationDegrees * std::numbers::pi / 180;
    const double along = std::cos(angle) * travel.width() + std::sin(angle) * travel.height();
    // A 60 × 80 item has half 50; 25 along at board scale 0.5 adds 1.
    const double grown = along / std::max(0.01, boardScale) / half + base;
    if (!std::isfinite(grown))
        return 1;
    return BoardSpec::settleScale(grown);
}

} // namespace quillet::GripPull
