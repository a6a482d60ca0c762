/*
 * Packs the window's geometry, light, sky and weather into flat lists of floats in which a value's
 * position is its only label, so inserting or reordering one shifts the meaning of those after it.
 * frame() and curtain() read a finished layout and its light, while glass() and pane() start from
 * a place, a view key and an instant. curtainAir() then refreshes the moving slots of a curtain
 * list without rebuilding it. Clock values are wrapped before they are narrowed, because a float
 * cannot hold seconds since 1970 finely enough for smooth motion.
 */
#include "window_uniforms.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillet {

size_t qHash(const WindowLens &lens, size_t seed)
{
    return qHashMulti(seed, lens.focus, lens.warmth, lens.fade, lens.halation);
}

const CityShot CityShot::pane{1500, 1700, -6, 56};
const CityShot CityShot::whole{2600, 1600, -4, 46};

namespace WindowUniforms {

namespace {

// Fills the slot of a glazing bar the layout does not have, far outside the window, so the list
// keeps its length.
constexpr double missing = -1'000'000;
constexpr double bead = 4.5;
constexpr double sashGap = 1.1;
constexpr double linenBreath = 7.5;
// With four floats per light, this caps the list pane() builds at 28 + 384 = 412 values.
constexpr std::size_t maxLights = 96;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

} // namespace

float quantised(double value)
{
    return static_cast<float>(std::round(value * 256) / 256);
}

std::vector<float> quantised(const std::vector<float> &values)
{
    std::vector<float> result;
    result.reserve(values.size());
    for (float value : values)
        result.push_back(quantised(value));
    return result;
}

// The result has 43 values whatever the design. Only the first three rows and the first two column
// bars of each glass are passed on; further ones are dropped.
std::vector<float> frame(const WindowLayout &layout, const WindowLight &light,
                         const WindowFinishing &finishing)
{
    const double u = layout.unit;
    std::vector<double> v;
    v.reserve(43);
    v.push_back(u);
    // Edges are sent, not sizes, with both glasses before both sashes and left before right.
    for (const QRectF *r : {&layout.glass[0], &layout.glass[1], &layout.sashes[0], &layout.sashes[1]}) {
        v.push_back(r->left());
        v.push_back(r->top());
        v.push_back(r->right());
        v.push_back(r->bottom());
    }
    v.push_back(layout.bar);
    for (std::size_t i = 0; i < 3; ++i)
        v.push_back(i < layout.rows.size() ? layout.rows[i] : missing);
    for (int side = 0; side < 2; ++side) {
        for (std::size_t i = 0; i < 2; ++i)
            v.push_back(i < layout.columns[side].size() ? layout.columns[side][i] : missing);
    }
    // These three are still in points at unit 1 and need scaling here. The layout's rectangles,
    // bars and fastener height are scaled already.
    v.push_back(finishing.ovolo * u);
    v.push_back(bead * u);
    v.push_back(sashGap * u);
    v.push_back(light.lamp);
    for (float c : light.left.color)
        v.push_back(c);
    for (float c : light.right.color)
        v.push_back(c);
    v.push_back(light.left.day);
    v.push_back(light.right.day);
    v.push_back(7.3);
    v.push_back(finishing.isOak ? 1 : 0);
    v.push_back(finishing.lens.warmth);
    v.push_back(finishing.lens.fade);
    v.push_back(1);
    v.push_back(layout.fastenerY);
    return std::vector<float>(v.begin(), v.end());
}

// Each curtain reaches 48 units past the middle, so the two overlap. At width 1000 and unit 1 the
// left covers 0 to 548 and the right 452 to 1000.
QRectF curtainReach(QSizeF size, int side, double unit)
{
    const double W = size.width();
    if (side == 0)
        return QRectF(0, 0, W / 2 + 48 * unit, size.height());
    return QRectF(W / 2 - 48 * unit, 0, (W - W / 2) + 48 * unit, size.height());
}

std::vector<float> curtain(const WindowLayout &layout, int side, const WindowLight &light,
                           const WindowFinishing &finishing, double origin)
{
    const double W = layout.size.width();
    const double u = layout.unit;
    const bool left = side == 0;
    const QRectF &sash = layout.sashes[left ? 0 : 1];
    // The sign in the fifth slot mirrors the right curtain. The fixed colour and the lamp's
    // complement match what RoomLight::through() gives for a pane without a view, and the daylight
    // after them is the mean of both sides.
    const std::vector<double> v{u,
                                left ? 0 : W / 2,
                                left ? W / 2 : W,
                                W / 2,
                                left ? 1.0 : -1.0,
                                0,
                                0,
                                light.lamp,
                                0.96,
                                0.94,
                                0.90,
                                1 - light.lamp,
                                (static_cast<double>(light.left.day) + light.right.day) / 2,
                                sash.bottom() + 6 * u,
                                finishing.lens.warmth,
                                finishing.lens.fade,
                                left ? 3.1 : 5.7,
                                origin};
    return std::vector<float>(v.begin(), v.end());
}

std::vector<float> curtainAir(std::vector<float> uniforms, Date at, bool moving)
{
    // A list too short for the slots comes back unchanged. The single test covers both writes only
    // while the breath slot comes before the moving one.
    if (uniforms.size() > curtainMovingSlot) {
        // One breath lasts 7.5 seconds, and the count wraps after 1000 breaths, or 7500 seconds.
        uniforms[curtainBreathSlot] = static_cast<float>(std::fmod(at.secondsSince1970 / linenBreath, 1000));
        uniforms[curtainMovingSlot] = moving ? 1 : 0;
    }
    return uniforms;
}

// Expects w to be made from the same weather. Cold alone gives no mist: it scales the strongest of
// rain, fog and dampened snow, and has full effect from 2° down. At 7° with rain 0.5 and nothing
// else, the result is 0.5 × 0.5 = 0.25.
double mist(const std::optional<Weather> &weather, const WindowWeather &w)
{
    // Written as a negated comparison so that a NaN temperature also gives zero.
    if (!weather || !(weather->tempC < 12))
        return 0;
    return std::min(1.0, (12 - weather->tempC) / 10) * std::max({w.rain, w.fog, 0.6 * w.snow});
}

double frost(const std::optional<Weather> &weather)
{
    if (!weather || !(weather->tempC < 0))
        return 0;
    // Frost starts at a quarter just below freezing instead of growing from nothing, reaches 0.5
    // at −2° and is full from −6° down.
    return std::min(1.0, 0.25 + 0.125 * -weather->tempC);
}

// The same coordinates give the same number, so a place keeps its pattern. fmod keeps the sign, so
// the seed lies between −97 and 97 and can be negative.
double placeSeed(double lat, double lon)
{
    return std::fmod(lat * 12.9898 + lon * 78.233, 97);
}

// Gives the shorter way round from the heading, negative to the left: azimuth 350 with heading 10
// gives 340, then −20. One correction is enough because fmod leaves less than a full turn.
double relative(double azimuth, double heading)
{
    double r = std::fmod(azimuth - heading, 360);
    if (r > 180)
        r -= 360;
    else if (r < -180)
        r += 360;
    return r;
}

std::vector<float> glass(QSizeF paneSize, const Here &here, const CityViewKey &key, Date at, bool heart,
                         double heartX)
{
    const WindowWeather w = WindowWeather::from(here.weather);
    // Adding 180 turns the direction the wind comes from into the one it blows towards, and the
    // sine keeps its sideways share, positive to the right. Wind from 270° with heading 0 gives
    // the full share, and its strength stops growing at 30 km/h.
    const std::vector<double> v{paneSize.width(),
                                paneSize.height(),
                                std::fmod(at.secondsSince1970, 600),
                                w.rain + 0.3 * w.storm,
                                w.snow,
                                frost(here.weather),
                                mist(here.weather, w),
                                std::min(1.0, w.windKmh / 30) *
                                    std::sin(radians(w.windFromDeg + 180 - key.heading)),
                                placeSeed(here.lat, here.lon),
                                paneSize.height() / 900,
                                heart ? 1.0 : 0.0,
                                heartX};
    return std::vector<float>(v.begin(), v.end());
}

std::vector<Skylight::Light> visible(const std::vector<Skylight::Light> &lights, double heading, double pitch,
                                     const CityShot &shot)
{
    if (lights.empty())
        return {};
    // The field of view is vertical; the horizontal half comes from scaling its tangent, not the
    // angle. A 60° field twice as wide as high gives about 49°, not 60°.
    const double half =
        std::atan(std::tan(radians(shot.fov / 2)) * shot.width / shot.height) * 180 / std::numbers::pi;
    std::vector<Skylight::Light> passing;
    for (const auto &light : lights) {
        // The 3° margins keep lights just outside the side and top edges. The lower limit is the
        // horizon less 1°, whatever the pitch.
        if (std::abs(relative(light.position.azimuth, heading)) < half + 3 && light.position.altitude > -1 &&
            light.position.altitude < pitch + shot.fov / 2 + 3)
            passing.push_back(light);
    }
    // Smaller magnitudes are brighter, so the cut below drops the faintest lights. The stable sort
    // keeps equal magnitudes in their incoming order, so the choice does not flicker between
    // calls.
    std::stable_sort(passing.begin(), passing.end(), [](const Skylight::Light &a, const Skylight::Light &b) {
        return a.magnitude < b.magnitude;
    });
    if (passing.size() > maxLights)
        passing.resize(maxLights);
    return passing;
}

std::vector<float> pane(const Here &here, const CityViewKey &key, Date at, QSizeF paneSize, bool hasPhoto)
{
    const CityShot &shot = CityShot::forKey(key);
    const double heading = key.heading;
    // The same pitch picks the visible lights and is sent in the list, so the two must not be
    // taken from different sources.
    const double pitch = hasPhoto ? shot.pitch : shot.skyPitch();
    // A pane height below 1 counts as 1, which avoids dividing by zero for an empty pane.
    const double aspect = paneSize.width() / std::max(1.0, paneSize.height());
    const double photoAspect = shot.aspect();
    const Skylight::Position sun = Skylight::sun(here.lat, here.lon, at);
    const Skylight::Moon moon = Skylight::moon(here.lat, here.lon, at);
    const WindowWeather w = WindowWeather::from(here.weather);
    const std::vector<Skylight::Light> lights =
        visible(Skylight::lights(here.lat, here.lon, at), heading, pitch, shot);

    std::vector<float> v;
    v.reserve(28 + 4 * lights.size());
    const auto put = [&v](double value) { v.push_back(static_cast<float>(value)); };
    put(sun.altitude);
    put(relative(sun.azimuth, heading));
    put(moon.position.altitude);
    put(relative(moon.position.azimuth, heading));
    put(moon.parallacticAngle);
    put(moon.distanceKm);
    put(pitch);
    put(shot.fov);
    put(photoAspect);
    for (double layer : {w.cloudLow, w.cloudMid, w.cloudHigh, w.rain, w.fog, w.snow, w.storm, w.visibilityKm})
        put(layer);
    put(radians(relative(w.windFromDeg + 180, heading)));
    put(w.windKmh);
    // Seconds into the UTC day.
    put(std::fmod(at.secondsSince1970, 86400));
    put(placeSeed(here.lat, here.lon));
    put(1);
    put(1);
    put(4);
    // The count tells the reader how many groups of four follow the 28 leading values.
    put(static_cast<double>(lights.size()));
    // The share of the photo's width and then of its height that fills the pane without
    // stretching; at least one of them is 1. A pane of aspect 0.6 with a photo of 1.2 uses half
    // the width and the full height.
    put(aspect < photoAspect ? aspect / photoAspect : 1);
    put(photoAspect > aspect ? 1 : photoAspect / aspect);
    put(0.55);
    for (const auto &light : lights) {
        put(relative(light.position.azimuth, heading));
        put(light.position.altitude);
        put(light.magnitude);
        put(light.colorIndex);
    }
    return v;
}

} // namespace WindowUniforms

} // namespace quillet
