#pragma once

#include <QString>

namespace quillet {

// A coordinate as the weather services are sent it: rounded to 2 decimals
// (halves away from zero, in double arithmetic) and written in its shortest
// decimal form with at least one digit after the point: 48.8566 gives
// "48.86", 10 gives "10.0", 1.005 gives "1.0" (its product is 100.4999…).
QString weatherCoordinateText(double degrees);

} // namespace quillet
