#pragma once

#include "core/protocol/here.h"
#include "core/protocol/here_precision.h"
#include "core/support/date.h"
#include "location_fix.h"
#include "place_book.h"
#include "place_facts.h"

#include <array>
#include <optional>

namespace quillet {

// The pure rules from which the shared location is made. Nothing here keeps
// state or reads a clock.
namespace LocationLogic {

inline constexpr double moveThresholdMetres = 150;
inline constexpr double maxUsefulAccuracyMetres = 3000;
inline constexpr double refreshInterval = 240; // seconds
// Waits before naming a spot again after each failed attempt; the last repeats.
inline constexpr std::array<double, 4> nameRetryDelays{20, 60, 180, 600};

// |lat| ≤ 90, |lon| ≤ 180 (NaN is neither) and no accuracy or one of at most
// 3000 m.
bool isUsable(const LocationFix &fix);
// Haversine distance in metres on a sphere of diameter 12,742,000 m.
double distance(double lat1, double lon1, double lat2, double lon2);
// More than 150 m from the anchor; exactly 150 m is no move.
bool hasMoved(const LocationFix &anchor, const LocationFix &fix);
// The book's name for the spot as stored, else the locality, else the
// sub-locality, else "somewhere", lower-cased and clamped.
QString label(const std::optional<PlaceFacts> &facts, const PlaceBook &book, double lat, double lon);
// The only way a location leaves the computer: a Here rounded to the
// precision, arrived `since` the anchor's time, with no weather. Without a
// zone from the facts it carries this computer's own zone.
Here here(const LocationFix &anchor, const std::optional<PlaceFacts> &facts, const PlaceBook &book,
          HerePrecision precision, Date sampledAt);

} // namespace LocationLogic
} // namespace quillet
