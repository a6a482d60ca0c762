#pragma once

#include "core/protocol/here.h"

#include <QtGlobal>

#include <optional>

namespace quillet {

// One city view to photograph: where the camera stands, where it looks
// (whole degrees clockwise from north) and whether it is the one wide view of
// two people who are together.
struct CityViewKey {
    // Two places at most this far apart share one view.
    static constexpr double sharedViewWithin = 3000; // metres
    // Where a camera looks when there is nobody to look toward.
    static constexpr int defaultHeading = 250;

    double lat = 0;
    double lon = 0;
    int heading = 0; // 0 ... 359
    bool wide = false;

    // The heading is reduced into 0 ... 359.
    static CityViewKey make(double lat, double lon, int heading, bool wide);
    // The view from `here` toward `toward`: the rounded initial bearing, or the
    // default heading without another place or when the two are close.
    static CityViewKey looking(const Here &here, const std::optional<Here> &toward);

    // Great-circle distance in metres (haversine on a 6371 km sphere).
    static double distance(double lat1, double lon1, double lat2, double lon2);
    static double distance(const Here &a, const Here &b) { return distance(a.lat, a.lon, b.lat, b.lon); }
    // The initial great-circle bearing in degrees, 0 ≤ bearing < 360 (not rounded).
    static double bearing(double lat1, double lon1, double lat2, double lon2);

    friend bool operator==(const CityViewKey &, const CityViewKey &) = default;
};

size_t qHash(const CityViewKey &key, size_t seed = 0);

} // namespace quillet
