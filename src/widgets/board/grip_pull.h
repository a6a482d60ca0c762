#pragma once

#include <QSizeF>

namespace quillet {

// What a pull on the scale grip makes of the item's scale: the pointer's
// travel (global points) projected on the item's diagonal from its centre to
// its bottom-right corner as it is turned on screen, over half that diagonal
// at the board's scale, added to `base`; then settled.
namespace GripPull {
double pulled(QSizeF travel, double base, QSizeF itemSize, double rotationDegrees, double boardScale);
} // namespace GripPull

} // namespace quillet
