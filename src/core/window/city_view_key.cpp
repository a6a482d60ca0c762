/*
 * Turns places on the globe into view keys. The heading is the bearing to the other place, or a
 * default when that place is missing or near, so looking() measures the distance before it asks
 * for a bearing. Both ways end in make(), which brings the heading into range.
 */
#include "city_view_key.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillet {

namespace {

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}
double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

// The % operator keeps the sign of the dividend: -90 stays -90 and needs the added 360 to become
// 270, while 360 gives 0.
int reducedHeading(long long heading)
{
    long long rest = heading % 360;
    if (rest < 0)
        rest += 360;
    return static_cast<int>(rest);
}

} // namespace

CityViewKey CityViewKey::make(double lat, double lon, int heading, bool wide)
{
    return CityViewKey{lat, lon, reducedHeading(heading), wide};
}

CityViewKey CityViewKey::looking(const Here &here, const std::optional<Here> &toward)
{
    if (!toward || !(distance(here, *toward) > sharedViewWithin))
        return make(here.lat, here.lon, defaultHeading, false);
    // Halves away from zero; a bearing of 359.5 becomes 360 and then 0.
    const double rounded = std::round(bearing(here.lat, here.lon, toward->lat, toward->lon));
    return make(here.lat, here.lon, static_cast<int>(rounded), false);
}

double CityViewKey::distance(double lat1, double lon1, double lat2, double lon2)
{
    const double dLat = radians(lat2 - lat1);
    // Across the date line, 179 to -179 gives -358 degrees; the squared sine of half of it equals
    // that for 2 degrees.
    const double dLon = radians(lon2 - lon1);
    const double s = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(radians(lat1)) *
                                                                   std::cos(radians(lat2)) *
                                                                   std::sin(dLon / 2) * std::sin(dLon / 2);
    // Twice the earth's radius in metres. The cap keeps asin in its domain when rounding lifts the
    // root above 1 for opposite points.
    return 12'742'000.0 * std::asin(std::min(1.0, std::sqrt(s)));
}

double CityViewKey::bearing(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = radians(lat1);
    const double p2 = radians(lat2);
    const double dLon = radians(lon2 - lon1);
    const double y = std::sin(dLon) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dLon);
    double result = degrees(std::atan2(y, x));
    // atan2 gives -180 to 180, so due west arrives as -90 and becomes 270.
    if (result < 0)
        result += 360;
    return result;
}

size_t qHash(const CityViewKey &key, size_t seed)
{
    return qHashMulti(seed, key.lat, key.lon, key.heading, key.wide);
}

} // namespace quillet
