#include "here_precision.h"

#include <cmath>

namespace quillet {

double roundCoordinate(HerePrecision precision, double value)
{
    const double scale = precision == HerePrecision::neighbourhood ? 100.0 : 1000.0;
    const double scaled = value * scale;
    // The largest double below one half: adding a true half would carry values
    // just under a half (0.49999999999999994) up to the next step.
    const double nudged = scaled + std::copysign(0.49999999999999994, scaled);
    return std::trunc(nudged) / scale;
}

} // namespace quillet
