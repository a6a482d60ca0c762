/*
 * Turns a weather record into the layer strengths the window draws. A record's code first picks a
 * full row of defaults from the table; measured clouds, visibility and wind then replace their
 * entries where present. Rain, snow and storm come from the code alone, while fog can also be
 * raised by poor visibility.
 */
#include "window_weather.h"

#include <QHashFunctions>

#include <algorithm>

namespace quillet {

const WindowWeather WindowWeather::unknown{0.05, 0.05, 0.2, 0, 0, 0, 0, 30, 270, 8};

namespace {

// One table row: strengths run from 0 to 1, visibility is in kilometres.
struct Layers {
    double cloudLow, cloudMid, cloudHigh, rain, fog, snow, storm, visibilityKm;
};

Layers layersFor(qint64 code)
{
    switch (code) {
    case 0:
        return {0, 0, 0.05, 0, 0, 0, 0, 30};
    case 1:
        return {0.1, 0.05, 0.2, 0, 0, 0, 0, 30};
    case 2:
        return {0.35, 0.3, 0.3, 0, 0, 0, 0, 25};
    case 3:
        return {0.85, 0.8, 0.4, 0, 0, 0, 0, 18};
    case 45:
    case 48:
        return {0.6, 0, 0, 0, 0.85, 0, 0, 0.4};
    case 51:
    case 53:
    case 55:
    case 56:
    case 57:
        return {0.9, 0.7, 0, 0.4, 0, 0, 0, 8};
    case 61:
    case 66:
    case 80:
        return {0.9, 0.8, 0, 0.6, 0, 0, 0, 7};
    case 63:
    case 81:
        return {0.95, 0.9, 0, 0.8, 0, 0, 0, 5};
    case 65:
    case 67:
    case 82:
        return {1, 1, 0, 1, 0, 0, 0, 3};
    case 71:
    case 85:
        return {0.9, 0.7, 0, 0, 0, 0.5, 0, 4};
    case 73:
    case 77:
        return {0.95, 0.8, 0, 0, 0, 0.75, 0, 2};
    case 75:
    case 86:
        return {1, 1, 0, 0, 0, 1, 0, 1};
    case 95:
        return {1, 1, 0, 0.8, 0, 0, 0.8, 4};
    case 96:
    case 99:
        return {1, 1, 0, 1, 0, 0, 1, 3};
    // A code outside the table gets a mostly cloudy sky with light rain, not the mild `unknown`
    // one.
    default:
        return {0.8, 0.6, 0, 0.4, 0, 0, 0, 10};
    }
}

} // namespace

WindowWeather WindowWeather::fromCode(qint64 code)
{
    const Layers l = layersFor(code);
    // Values are matched to fields by position, so reordering the struct's fields would silently
    // mix them up. The last two are the default wind.
    return WindowWeather{l.cloudLow, l.cloudMid, l.cloudHigh,    l.rain, l.fog,
                         l.snow,     l.storm,    l.visibilityKm, 270,    8};
}

WindowWeather WindowWeather::from(const std::optional<Weather> &weather)
{
    if (!weather)
        return unknown;
    WindowWeather result = fromCode(weather->code);
    // Readings are divided by 100 to match the table's scale; an absent one leaves the code's
    // layer.
    if (weather->cloudLow)
        result.cloudLow = *weather->cloudLow / 100;
    if (weather->cloudMid)
        result.cloudMid = *weather->cloudMid / 100;
    if (weather->cloudHigh)
        result.cloudHigh = *weather->cloudHigh / 100;
    if (weather->visibilityM) {
        result.visibilityKm = std::max(0.05, *weather->visibilityM / 1000);
        // Under a kilometre the air thickens smoothly into full fog at 200 m.
        const double t = std::clamp((1 - result.visibilityKm) / 0.8, 0.0, 1.0);
        // At 600 m, t is 0.4 / 0.8 = 0.5 and the fog 0.5. The maximum keeps a fog code's 0.85 from
        // being thinned by that.
        result.fog = std::max(result.fog, t * t * (3 - 2 * t));
    }
    result.windFromDeg = weather->windDeg.value_or(270);
    result.windKmh = weather->windKmh.value_or(8);
    return result;
}

size_t qHash(const WindowWeather &w, size_t seed)
{
    return qHashMulti(seed, w.cloudLow, w.cloudMid, w.cloudHigh, w.rain, w.fog, w.snow, w.storm,
                      w.visibilityKm, w.windFromDeg, w.windKmh);
}

} // namespace quillet
