#pragma once

#include "city_view_key.h"
#include "skylight.h"
#include "window_layout.h"
#include "window_weather.h"

#include <QSizeF>

#include <optional>
#include <vector>

namespace quillet {

// The optical character of a window design, handed to every pane.
struct WindowLens {
    double focus = 0;
    double warmth = 0;
    double fade = 0;
    double halation = 0;

    bool isNeutral() const { return focus == 0 && warmth == 0 && fade == 0 && halation == 0; }
    friend bool operator==(const WindowLens &, const WindowLens &) = default;
};

size_t qHash(const WindowLens &lens, size_t seed = 0);

// The style values the window's pictures read besides its frame measures.
struct WindowFinishing {
    double ovolo = 0; // points at unit 1
    bool isOak = false;
    WindowLens lens;
};

// A camera shot of a city view.
struct CityShot {
    int width = 0; // pixels
    int height = 0;
    double pitch = 0; // degrees
    double fov = 0;   // vertical, degrees

    double skyPitch() const { return fov * 0.5 - 1; }
    double aspect() const { return static_cast<double>(width) / height; }

    // One side pane, and the whole window of two people together.
    static const CityShot pane;
    static const CityShot whole;
    static const CityShot &forKey(const CityViewKey &key) { return key.wide ? whole : pane; }
};

// The numbers handed to the window's pictures. Everything is worked in double
// precision and stored as single precision, as the pictures take them.
namespace WindowUniforms {

// A value as the frame is keyed by it: the nearest 1/256, halves away from zero.
float quantised(double value);
std::vector<float> quantised(const std::vector<float> &values);

// The 43 numbers of the frame picture.
std::vector<float> frame(const WindowLayout &layout, const WindowLight &light,
                         const WindowFinishing &finishing);

// Where a curtain lies: half the window and 48 units past the middle.
QRectF curtainReach(QSizeF size, int side, double unit);
// The 18 numbers of one curtain (side 0 left, any other right); the two live
// entries (breathing time, moving) are zero here.
std::vector<float> curtain(const WindowLayout &layout, int side, const WindowLight &light,
                           const WindowFinishing &finishing, double origin);
// The curtain's numbers at a moment: the breathing time (a 7.5 s breath,
// wrapping every 7 500 s) and whether it moves.
std::vector<float> curtainAir(std::vector<float> uniforms, Date at, bool moving);
// Where those two live among a curtain's numbers.
constexpr std::size_t curtainBreathSlot = 5;
constexpr std::size_t curtainMovingSlot = 6;

// How misty the glass is: cold and wet air only.
double mist(const std::optional<Weather> &weather, const WindowWeather &windowWeather);
// How frosted the glass is: from freezing down, fully at −6 °C.
double frost(const std::optional<Weather> &weather);
// The place's fixed variation seed, in (−97, 97).
double placeSeed(double lat, double lon);
// A direction relative to where the camera looks, in −180 … 180 degrees.
double relative(double azimuth, double heading);

// The numbers of a pane's glass: its size, then ten values.
std::vector<float> glass(QSizeF paneSize, const Here &here, const CityViewKey &key, Date at, bool heart,
                         double heartX);

// The sky lights worth drawing in a shot: inside the view widened by 3° and at
// most 1° below the horizon, brightest first (ties keep their order), at most 96.
std::vector<Skylight::Light> visible(const std::vector<Skylight::Light> &lights, double heading, double pitch,
                                     const CityShot &shot);
// The numbers of a pane's sky composite: 28 fixed values and 4 per visible light.
std::vector<float> pane(const Here &here, const CityViewKey &key, Date at, QSizeF paneSize, bool hasPhoto);

} // namespace WindowUniforms

} // namespace quillet
