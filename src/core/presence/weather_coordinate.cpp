/*
 * Rounds before writing, so 2.3522 is sent as "2.35".
 */
#include "weather_coordinate.h"

#include "core/support/decimal_text.h"

namespace quillet {

QString weatherCoordinateText(double degrees)
{
    return decimalText(roundedToDecimals(degrees, 2));
}

} // namespace quillet
