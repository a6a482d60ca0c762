#pragma once

namespace quillet {

// The rotation rule every turning gesture shares: limited to ±15 degrees, and
// within 2 degrees of upright it snaps to 0. Not a number passes through.
namespace BoardRotation {
double settle(double degrees);
} // namespace BoardRotation

} // namespace quillet
