#pragma once

#include "core/support/date.h"

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace quillet {

// The phase of daylight and the sun's altitude, for the room's lamp and the
// window's light.
namespace Daylight {

enum class Phase { day, golden, night };

QString toString(Phase phase);

// Degrees above the horizon (negative below), no refraction.
double solarAltitude(double lat, double lon, Date at);
// Above 6° day, below −6° night, golden in between (both ends included).
Phase phase(double lat, double lon, Date at);

} // namespace Daylight

// Where the sky's lights stand for a place and an instant. Latitude north and
// longitude east are positive; no time zone enters any of it.
namespace Skylight {

struct Position {
    double altitude = 0; // degrees above the horizon
    double azimuth = 0;  // degrees clockwise from north, 0 ≤ azimuth < 360
    friend bool operator==(const Position &, const Position &) = default;
};

struct Moon {
    Position position;
    double illumination = 0; // lit fraction of the disc
    bool isWaxing = false;
    double distanceKm = 0;
    double parallacticAngle = 0; // radians
    friend bool operator==(const Moon &, const Moon &) = default;
};

struct Light {
    Position position;
    double magnitude = 0;
    double colorIndex = 0; // B − V
    friend bool operator==(const Light &, const Light &) = default;
};

struct Star {
    double ra = 0; // degrees
    double dec = 0;
    double mag = 0;
    double bv = 0;
    friend bool operator==(const Star &, const Star &) = default;
};

// One planet's place among the stars.
struct PlanetPlace {
    double ra = 0; // degrees
    double dec = 0;
    double mag = 0;
    double bv = 0;
};

Position sun(double lat, double lon, Date at);
Moon moon(double lat, double lon, Date at);
// The catalogue's stars in file order, then Venus, Mars, Jupiter and Saturn,
// each only while above −2°.
std::vector<Light> lights(double lat, double lon, Date at);

// Venus, Mars, Jupiter and Saturn, in that order.
std::vector<PlanetPlace> planets(Date at);

// Reads a catalogue: {"stars": [[ra, dec, mag, bv], ...]}. Rows of any other
// length are skipped; anything unreadable gives no stars.
std::vector<Star> parseCatalogue(const QByteArray &json);
// The star catalogue `lights` walks. It is read once, on first use, from the
// file the application names with setCatalogueFile (the widgets ship one among
// their resources); none named means planets only.
const std::vector<Star> &catalogue();
// Must be called before the first `lights`; later calls change nothing.
void setCatalogueFile(const QString &path);

} // namespace Skylight

} // namespace quillet
