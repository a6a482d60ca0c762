/*
 * Checks how window weather is derived from a weather code, from measurements, or from nothing at
 * all. A code selects a row of default values, and measured values then replace the matching
 * defaults. The expected numbers are written out here, so changing a row or a conversion means
 * changing this test too.
 */
#include "core/window/window_weather.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Sets the code alone, so every other field keeps its default and the result rests on the code's
// row.
Weather coded(qint64 code)
{
    Weather weather;
    weather.code = code;
    return weather;
}

} // namespace

TEST(WindowWeather, CodesFallIntoTheirRows)
{
    struct Case {
        qint64 code;
        qint64 sameRowAs;
    };
    for (const Case c : {Case{56, 51}, Case{66, 61}, Case{67, 65}, Case{48, 45}, Case{86, 75}, Case{99, 96},
                         Case{4, -1}, Case{100, -1}, Case{-5, -1}})
        EXPECT_EQ(WindowWeather::fromCode(c.code), WindowWeather::fromCode(c.sameRowAs)) << c.code;
    EXPECT_EQ(WindowWeather::fromCode(4), (WindowWeather{0.8, 0.6, 0, 0.4, 0, 0, 0, 10, 270, 8}));
    EXPECT_EQ(WindowWeather::fromCode(95), (WindowWeather{1, 1, 0, 0.8, 0, 0, 0.8, 4, 270, 8}));
}

TEST(WindowWeather, MeasuredValuesTakePrecedence)
{
    EXPECT_EQ(WindowWeather::from(std::nullopt), WindowWeather::unknown);
    EXPECT_EQ(WindowWeather::from(coded(0)), (WindowWeather{0, 0, 0.05, 0, 0, 0, 0, 30, 270, 8}));

    struct Case {
        qint64 code;
        double visibilityM;
        double visibilityKm;
        double fog;
    };
    // 20 m would be 0.02 km but stops at 0.05, and code 45 keeps fog 0.85 even with 5 km measured.
    for (const Case c :
         {Case{3, 600, 0.6, 0.5}, Case{3, 20, 0.05, 1}, Case{45, 5000, 5, 0.85}, Case{3, 1000, 1, 0}}) {
        Weather weather = coded(c.code);
        weather.visibilityM = c.visibilityM;
        const WindowWeather result = WindowWeather::from(weather);
        EXPECT_DOUBLE_EQ(result.visibilityKm, c.visibilityKm) << c.visibilityM;
        EXPECT_NEAR(result.fog, c.fog, 1e-12) << c.visibilityM;
    }

    Weather measured = coded(3);
    measured.cloudHigh = 0;
    measured.cloudLow = 42;
    measured.windDeg = 90;
    measured.windKmh = 30;
    const WindowWeather result = WindowWeather::from(measured);
    EXPECT_DOUBLE_EQ(result.cloudHigh, 0);
    EXPECT_DOUBLE_EQ(result.cloudLow, 0.42);
    // Mid cloud was not measured, so the value for code 3 stays.
    EXPECT_DOUBLE_EQ(result.cloudMid, 0.8);
    EXPECT_DOUBLE_EQ(result.windFromDeg, 90);
    EXPECT_DOUBLE_EQ(result.windKmh, 30);
}
