#pragma once

#include "core/protocol/weather.h"

#include <QtGlobal>

#include <optional>

namespace quillet {

// The weather as the window draws it over a city view: cloud layers, rain,
// fog, snow and storm, how far one sees and the wind.
struct WindowWeather {
    double cloudLow = 0;
    double cloudMid = 0;
    double cloudHigh = 0;
    double rain = 0;
    double fog = 0;
    double snow = 0;
    double storm = 0;
    double visibilityKm = 30;
    double windFromDeg = 270;
    double windKmh = 8;

    // A mild sky for a place that sends no weather.
    static const WindowWeather unknown;

    // The layers a WMO weather code stands for.
    static WindowWeather fromCode(qint64 code);
    // The code's layers with the record's measured clouds, visibility and wind
    // taking precedence; no record gives `unknown`.
    static WindowWeather from(const std::optional<Weather> &weather);

    friend bool operator==(const WindowWeather &, const WindowWeather &) = default;
};

size_t qHash(const WindowWeather &weather, size_t seed = 0);

} // namespace quillet
