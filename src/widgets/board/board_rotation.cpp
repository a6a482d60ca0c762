/*
 * Limits an angle first and snaps it second: -20 gives -15, 1.5 gives 0. NaN fails the three
 * comparisons and reaches the last return.
 */
#include "board_rotation.h"

#include "core/model/board_constants.h"

#include <cmath>

namespace quillet::BoardRotation {

double settle(double degrees)
{
    if (degrees <= -BoardSpec::maxRotationDegrees)
        return -BoardSpec::maxRotationDegrees;
    if (degrees > BoardSpec::maxRotationDegrees)
        return BoardSpec::maxRotationDegrees;
    if (std::abs(degrees) <= BoardSpec::rotationSnapDegrees)
        return 0;
    return degrees;
}

} // namespace quillet::BoardRotation
