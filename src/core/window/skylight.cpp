/*
 * Works out where the sun, moon, planets and stars stand in the sky at a given moment, and which
 * phase of daylight a place is in. Each body gets a position from formulas in time alone, which is
 * then turned into altitude and azimuth for the observer; planets() stops before that turn and
 * lights() completes it. Three separate sun models serve the daylight, the moon's lit part and the
 * planets, each with its own constants. Stars come from a file read once per process, so its path
 * must be set before the first request for stars or lights.
 */
#include "skylight.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>

namespace quillet {

namespace {

constexpr double pi = std::numbers::pi;
double rad(double degrees)
{
    return degrees * pi / 180.0;
}
double deg(double radians)
{
    return radians * 180.0 / pi;
}

// Modulo that keeps the result in [0, m).
double wrapped(double value, double m)
{
    double rest = std::fmod(value, m);
    if (rest < 0)
        rest += m;
    return rest;
}

double julianDate(Date at)
{
    // 2440587.5 is the Julian date of the Unix epoch. Julian days begin at noon, so 43200 s gives
    // 2440588.0.
    return at.secondsSince1970 / 86400.0 + 2440587.5;
}

// The NOAA solar position equations (after Meeus): declination in radians and
// the hour angle in degrees.
struct SolarAngles {
    double declination;
    double hourAngle;
};

SolarAngles solarAngles(double lon, Date at)
{
    const double t = at.secondsSince1970;
    // Julian centuries of 36525 days since J2000; the polynomials below expect this unit.
    const double T = (julianDate(at) - 2451545.0) / 36525.0;
    const double L0 = wrapped(280.46646 + T * (36000.76983 + 0.0003032 * T), 360);
    const double M = 357.52911 + T * (35999.05029 - 0.0001537 * T);
    const double e = 0.016708634 - T * (0.000042037 + 0.0000001267 * T);
    const double Mr = rad(M);
    const double C = std::sin(Mr) * (1.914602 - T * (0.004817 + 0.000014 * T)) +
                     std::sin(2 * Mr) * (0.019993 - 0.000101 * T) + std::sin(3 * Mr) * 0.000289;
    const double omega = 125.04 - 1934.136 * T;
    const double lambda = L0 + C - 0.00569 - 0.00478 * std::sin(rad(omega));
    // 23 degrees, 26 minutes and 21.448 seconds of tilt, less a slow drift: each division by 60
    // carries into the next larger unit. The cosine term adds the nutation.
    const double epsilon = 23 + (26 + (21.448 - T * (46.815 + T * (0.00059 - 0.001813 * T))) / 60) / 60 +
                           0.00256 * std::cos(rad(omega));
    const double declination = std::asin(std::sin(rad(epsilon)) * std::sin(rad(lambda)));
    const double y = std::pow(std::tan(rad(epsilon) / 2), 2);
    const double L0r = rad(L0);
    // The equation of time in minutes. The factor is 720 / pi: radians to degrees, then 4 minutes
    // for each degree.
    const double E = 229.1831180523293 * (y * std::sin(2 * L0r) - 2 * e * std::sin(Mr) +
                                          4 * e * y * std::sin(Mr) * std::cos(2 * L0r) -
                                          0.5 * y * y * std::sin(4 * L0r) - 1.25 * e * e * std::sin(2 * Mr));
    // True solar time: UTC minutes of the day, plus E, plus 4 minutes per degree east. At 12:00
    // UTC, longitude 90 and E = 0 this is 720 + 360 = 1080, and 1080 / 4 - 180 gives an hour angle
    // of 90, six hours past solar noon.
    const double solarMinutes = wrapped(wrapped(t, 86400) / 60 + E + 4 * lon, 1440);
    return {declination, solarMinutes / 4 - 180};
}

double cosZenith(double lat, const SolarAngles &angles)
{
    const double latr = rad(lat);
    // Rounding can carry the sum just past 1 with the sun overhead, and acos would then return
    // NaN.
    return std::clamp(std::sin(latr) * std::sin(angles.declination) +
                          std::cos(latr) * std::cos(angles.declination) * std::cos(rad(angles.hourAngle)),
                      -1.0, 1.0);
}

struct Equatorial {
    double ra;  // radians
    double dec; // radians
    double distanceKm;
};

// Cosine and sine of one fixed tilt, about 23.44 degrees, where solarAngles() lets it drift with
// time.
constexpr double moonCosEpsilon = 0.9174792233260962;
constexpr double moonSinEpsilon = 0.39778370349342274;

// d counts days from J2000. The distance is a constant mean value in kilometres, as the moon's
// phase depends little on its yearly change.
Equatorial sunCoordinates(double d)
{
    const double M = rad(357.5291 + 0.98560028 * d);
    const double C = rad(1.9148 * std::sin(M) + 0.02 * std::sin(2 * M) + 0.0003 * std::sin(3 * M));
    const double L = M + C + rad(102.9372) + pi;
    return {std::atan2(std::sin(L) * moonCosEpsilon, std::cos(L)), std::asin(moonSinEpsilon * std::sin(L)),
            149598000.0};
}

// Keeps one periodic term each for longitude, latitude and distance, so the distance stays between
// 364096 and 405906 km.
Equatorial moonCoordinates(double d)
{
    const double L = rad(218.316 + 13.176396 * d);
    const double M = rad(134.963 + 13.064993 * d);
    const double F = rad(93.272 + 13.22935 * d);
    const double l = L + rad(6.289) * std::sin(M);
    const double b = rad(5.128) * std::sin(F);
    const double distance = 385001 - 20905 * std::cos(M);
    return {std::atan2(std::sin(l) * moonCosEpsilon - std::tan(b) * moonSinEpsilon, std::cos(l)),
            std::asin(std::sin(b) * moonCosEpsilon + std::cos(b) * moonSinEpsilon * std::sin(l)), distance};
}

// Orbital elements as linear functions of the day number.
struct Elements {
    // A name ending in 0 is the value at day zero and one ending in 1 its change per day. Angles
    // are in degrees; a has no rate and stays constant.
    double N0, N1, i0, i1, w0, w1, a, e0, e1, M0, M1;
};

constexpr Elements sunElements{0,   0,        0,         0,        282.9404,    4.70935e-5,
                               1.0, 0.016709, -1.151e-9, 356.0470, 0.9856002585};
// planets() picks the colour and the brightness formula by position in this array, so a change of
// order or length must be made there too.
constexpr std::array<Elements, 4> planetElements{{
    // Venus
    {76.6799, 2.46590e-5, 3.3946, 2.75e-8, 54.8910, 1.38374e-5, 0.723330, 0.006773, -1.302e-9, 48.0052,
     1.6021302244},
    // Mars
    {49.5574, 2.11081e-5, 1.8497, -1.78e-8, 286.5016, 2.92961e-5, 1.523688, 0.093405, 2.516e-9, 18.6021,
     0.5240207766},
    // Jupiter
    {100.4542, 2.76854e-5, 1.3030, -1.557e-7, 273.8777, 1.64505e-5, 5.20256, 0.048498, 4.469e-9, 19.8950,
     0.0830853001},
    // Saturn
    {113.6634, 2.38980e-5, 2.4886, -1.081e-7, 339.3939, 2.97661e-5, 9.55475, 0.055546, -9.499e-9, 316.9670,
     0.0334442282},
}};

} // namespace

namespace Daylight {

QString toString(Phase phase)
{
    switch (phase) {
    case Phase::day:
        return QStringLiteral("day");
    case Phase::golden:
        return QStringLiteral("golden");
    case Phase::night:
        return QStringLiteral("night");
    }
    return {};
}

double solarAltitude(double lat, double lon, Date at)
{
    return 90 - deg(std::acos(cosZenith(lat, solarAngles(lon, at))));
}

Phase phase(double lat, double lon, Date at)
{
    const double altitude = solarAltitude(lat, lon, at);
    // Both bounds are exclusive: exactly 6 and exactly -6 degrees are golden.
    if (altitude > 6)
        return Phase::day;
    if (altitude < -6)
        return Phase::night;
    return Phase::golden;
}

} // namespace Daylight

namespace Skylight {

Position sun(double lat, double lon, Date at)
{
    const SolarAngles angles = solarAngles(lon, at);
    const double cz = cosZenith(lat, angles);
    const double zenith = std::acos(cz);
    const double latr = rad(lat);
    const double altitude = 90 - deg(zenith);
    const double denominator = std::sin(zenith) * std::cos(latr);
    // With the sun straight overhead or underfoot, or the observer at a pole, the divisor below
    // nears zero and the azimuth has no clear value. A fixed south or north stands in for it.
    if (std::abs(denominator) < 1e-9)
        return {altitude, lat > 0 ? 180.0 : 0.0};
    const double a = deg(
        std::acos(std::clamp((std::sin(latr) * cz - std::sin(angles.declination)) / denominator, -1.0, 1.0)));
    // acos cannot tell east from west, so the hour angle decides. With a = 90, an afternoon sun
    // gives 270, west; a morning one gives 540 - 90 = 450, reduced to 90, east.
    double azimuth = angles.hourAngle > 0 ? std::fmod(a + 180, 360) : std::fmod(540 - a, 360);
    if (azimuth < 0)
        azimuth += 360;
    return {altitude, azimuth};
}

Moon moon(double lat, double lon, Date at)
{
    const double d = julianDate(at) - 2451545.0;
    const double latr = rad(lat);
    const Equatorial m = moonCoordinates(d);
    // Local sidereal time less right ascension is the hour angle. It may grow far past a full
    // turn, since only its sine and cosine are used.
    const double H = rad(280.16 + 360.9856235 * d + lon) - m.ra;
    double h = std::asin(std::sin(latr) * std::sin(m.dec) + std::cos(latr) * std::cos(m.dec) * std::cos(H));
    // Refraction near the horizon; below it the term is taken at the horizon.
    const double h0 = std::max(h, 0.0);
    // Everything here is in radians. At h0 = 0 the lift is about 0.0085, or 0.48 degrees.
    h += 0.0002967 / std::tan(h0 + 0.00312904 / (h0 + 0.08915886));
    // This atan2 counts from south, so 180 is added to count clockwise from north: a moon crossing
    // the meridian south of the zenith has H = 0 and gets 180.
    const double azimuth = wrapped(
        deg(std::atan2(std::sin(H), std::cos(H) * std::sin(latr) - std::tan(m.dec) * std::cos(latr))) + 180,
        360);
    const double parallactic =
        std::atan2(std::sin(H), std::tan(latr) * std::cos(m.dec) - std::sin(m.dec) * std::cos(H));

    const Equatorial s = sunCoordinates(d);
    // The angle between sun and moon as seen from the earth.
    const double phi = std::acos(std::clamp(std::sin(s.dec) * std::sin(m.dec) +
                                                std::cos(s.dec) * std::cos(m.dec) * std::cos(s.ra - m.ra),
                                            -1.0, 1.0));
    // The angle at the moon between sun and earth. Opposite the sun, phi is 180 degrees, inc is 0
    // and the lit fraction (1 + 1) / 2 = 1; at phi = 0, inc is 180 degrees and the fraction 0.
    const double inc = std::atan2(s.distanceKm * std::sin(phi), m.distanceKm - s.distanceKm * std::cos(phi));
    const double chi = std::atan2(std::cos(s.dec) * std::sin(s.ra - m.ra),
                                  std::sin(s.dec) * std::cos(m.dec) -
                                      std::cos(s.dec) * std::sin(m.dec) * std::cos(s.ra - m.ra));
    // chi is negative while the sun lies west of the moon, which is when the moon waxes. The last
    // value stays in radians, unlike altitude and azimuth.
    return Moon{{deg(h), azimuth}, (1 + std::cos(inc)) / 2, chi < 0, m.distanceKm, parallactic};
}

std::vector<PlanetPlace> planets(Date at)
{
    // Day zero here is 1.5 days earlier than in moon(), because the orbital elements count from
    // it; the two day numbers are not interchangeable.
    const double d = julianDate(at) - 2451543.5;
    const double epsilon = rad(23.4393 - 3.563e-7 * d);

    const double sunE = sunElements.e0 + sunElements.e1 * d;
    const double sunM = rad(wrapped(sunElements.M0 + sunElements.M1 * d, 360));
    const double sunW = rad(sunElements.w0 + sunElements.w1 * d);
    // A close approximation to Kepler's equation, without the refinement the planets get below, as
    // this orbit is nearly circular.
    const double sunEcc = sunM + sunE * std::sin(sunM) * (1 + sunE * std::cos(sunM));
    const double sxv = std::cos(sunEcc) - sunE;
    const double syv = std::sqrt(1 - sunE * sunE) * std::sin(sunEcc);
    const double sv = std::atan2(syv, sxv);
    const double rs = std::sqrt(sxv * sxv + syv * syv);
    const double xs = rs * std::cos(sv + sunW);
    const double ys = rs * std::sin(sv + sunW);

    static constexpr std::array<double, 4> bvs{0.8, 1.4, 0.85, 1.0};
    std::vector<PlanetPlace> result;
    result.reserve(planetElements.size());
    for (std::size_t k = 0; k < planetElements.size(); ++k) {
        const Elements &el = planetElements[k];
        const double N = rad(el.N0 + el.N1 * d);
        const double i = rad(el.i0 + el.i1 * d);
        const double w = rad(el.w0 + el.w1 * d);
        const double e = el.e0 + el.e1 * d;
        const double M = rad(wrapped(el.M0 + el.M1 * d, 360));
        double E = M + e * std::sin(M) * (1 + e * std::cos(M));
        // Newton's method on E - e sin E = M, in radians. The divisor cannot reach zero while e is
        // below 1.
        for (int step = 0; step < 5; ++step)
            E = E - (E - e * std::sin(E) - M) / (1 - e * std::cos(E));
        const double xv = el.a * (std::cos(E) - e);
        const double yv = el.a * std::sqrt(1 - e * e) * std::sin(E);
        const double v = std::atan2(yv, xv);
        const double r = std::sqrt(xv * xv + yv * yv);
        // Turns the place in the orbit's own plane into coordinates centred on the sun, with the
        // ecliptic as the ground plane.
        const double xh = r * (std::cos(N) * std::cos(v + w) - std::sin(N) * std::sin(v + w) * std::cos(i));
        const double yh = r * (std::sin(N) * std::cos(v + w) + std::cos(N) * std::sin(v + w) * std::cos(i));
        const double zh = r * std::sin(v + w) * std::sin(i);
        // Adding the sun's place as seen from the earth moves the centre from the sun to the
        // earth. The height needs no such term, as the sun lies in the ecliptic.
        const double xg = xh + xs;
        const double yg = yh + ys;
        const double zg = zh;
        const double xe = xg;
        // A turn about the x axis by the earth's tilt, from ecliptic to equatorial axes.
        const double ye = yg * std::cos(epsilon) - zg * std::sin(epsilon);
        const double ze = yg * std::sin(epsilon) + zg * std::cos(epsilon);
        const double ra = wrapped(deg(std::atan2(ye, xe)), 360);
        const double dec = deg(std::atan2(ze, std::sqrt(xe * xe + ye * ye)));
        const double R = std::sqrt(xg * xg + yg * yg + zg * zg);
        // The angle at the planet between sun and earth, by the law of cosines on the triangle
        // with sides r, R and rs.
        const double FV = deg(std::acos(std::clamp((r * r + R * R - rs * rs) / (2 * r * R), -1.0, 1.0)));
        // Dimming with distance from sun and earth: a product of 10 adds 5 magnitudes, and larger
        // means fainter.
        const double distanceTerm = 5 * std::log10(r * R);
        double mag = 0;
        switch (k) {
        case 0:
            mag = -4.34 + distanceTerm + 0.013 * FV + 4.2e-7 * FV * FV * FV;
            break;
        case 1:
            mag = -1.51 + distanceTerm + 0.016 * FV;
            break;
        case 2:
            mag = -9.25 + distanceTerm + 0.014 * FV;
            break;
        // Saturn, the last entry; a planet appended to the array would land here as well unless
        // given its own case.
        default:
            mag = -9.0 + distanceTerm + 0.044 * FV;
            break;
        }
        result.push_back({ra, dec, mag, bvs[k]});
    }
    return result;
}

std::vector<Star> parseCatalogue(const QByteArray &json)
{
    std::vector<Star> stars;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Malformed JSON and a missing list both give an empty result, with no error for the caller.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return stars;
    const QJsonValue rows = document.object().value(QStringLiteral("stars"));
    if (!rows.isArray())
        return stars;
    for (const QJsonValue &row : rows.toArray()) {
        const QJsonArray values = row.toArray();
        // A bad row is skipped and the others are kept: three numbers, or four with one as a
        // string, drop out. Converting before this check is harmless, since toArray() on another
        // type gives an empty array.
        if (!row.isArray() || values.size() != 4)
            continue;
        if (!std::all_of(values.begin(), values.end(), [](const QJsonValue &v) { return v.isDouble(); }))
            continue;
        stars.push_back(
            {values[0].toDouble(), values[1].toDouble(), values[2].toDouble(), values[3].toDouble()});
    }
    return stars;
}

namespace {

QString &catalogueFile()
{
    static QString path;
    return path;
}

std::once_flag &catalogueOnce()
{
    static std::once_flag flag;
    return flag;
}

} // namespace

void setCatalogueFile(const QString &path)
{
    // A path set after the catalogue was first asked for changes nothing. The write takes no lock,
    // so it belongs before other threads start asking.
    catalogueFile() = path;
}

const std::vector<Star> &catalogue()
{
    static std::vector<Star> stars;
    // Concurrent first callers wait here until the list is filled; afterwards it no longer
    // changes, so the returned reference can be shared. An empty path or a file that won't open
    // also uses up the single attempt, leaving the list empty.
    std::call_once(catalogueOnce(), [] {
        if (catalogueFile().isEmpty())
            return;
        QFile file(catalogueFile());
        if (file.open(QIODevice::ReadOnly))
            stars = parseCatalogue(file.readAll());
    });
    return stars;
}

std::vector<Light> lights(double lat, double lon, Date at)
{
    std::vector<Light> result;
    result.reserve(500);
    // Local sidereal time in degrees, shared by all the lights of this call.
    const double theta = wrapped((julianDate(at) - 2451545.0) * 360.98564736629 + 280.46061837 + lon, 360);
    const double latr = rad(lat);
    auto place = [&](double ra, double dec, double mag, double bv) {
        const double H = rad(theta - ra);
        const double decr = rad(dec);
        const double altitude =
            deg(std::asin(std::sin(latr) * std::sin(decr) + std::cos(latr) * std::cos(decr) * std::cos(H)));
        // Lights down to 2 degrees under the horizon are kept. The negated test also drops a NaN
        // altitude.
        if (!(altitude > -2))
            return;
        // Counted from north already, so no 180 is added as in moon(): H = 90 degrees with dec = 0
        // gives atan2(-1, 0) = -90, wrapped to 270, west.
        const double azimuth = wrapped(
            deg(std::atan2(-std::sin(H) * std::cos(decr),
                           std::sin(decr) * std::cos(latr) - std::cos(decr) * std::sin(latr) * std::cos(H))),
            360);
        result.push_back({{altitude, azimuth}, mag, bv});
    };
    for (const Star &star : catalogue())
        place(star.ra, star.dec, star.mag, star.bv);
    for (const PlanetPlace &planet : planets(at))
        place(planet.ra, planet.dec, planet.mag, planet.bv);
    return result;
}

} // namespace Skylight

} // namespace quillet
