#pragma once

#include <QString>

namespace quillet {

// The shortest decimal text that reads back as the same double, always in
// plain notation (never an exponent) and with at least one digit after the
// point: 3 is "3.0", -0.0 is "-0.0", 0.1 is "0.1". Place keys, coordinates sent
// to web services and script numbers shown as text all use this one form, so
// the same number never turns into two different texts.
QString decimalText(double value);

// `value` × 10^decimals rounded to the nearest integer (halves away from zero)
// and divided back, in double arithmetic: the coarsening used for coordinates.
double roundedToDecimals(double value, int decimals);

} // namespace quillet
