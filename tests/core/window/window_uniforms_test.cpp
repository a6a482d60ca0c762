/*
 * Checks the flat float arrays that carry the window's state, where a number's meaning lies solely
 * in its position. Layout, light and finishing go into frame and curtain; a place, its view key
 * and the time go into glass and pane. Weather reaches the glass as frost and mist, while visible
 * picks the sky lights worth passing on. Moving or adding a value shifts those after it, so the
 * indexes here have to change together with the code that reads the arrays.
 */
#include "core/window/window_uniforms.h"

#include "window_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillet;
using namespace quillet::WindowUniforms;

namespace {

WindowLayout::Measures cream()
{
    return test::creamMeasures();
}

Here place(double lat, double lon, std::optional<Weather> weather = std::nullopt)
{
    return test::placeAt(lat, lon, std::move(weather));
}

Weather at(double tempC, qint64 code = 0)
{
    Weather weather;
    weather.tempC = tempC;
    weather.code = code;
    return weather;
}

// Takes azimuth first, but the position inside a light stores altitude first, hence the swap.
Skylight::Light light(double azimuth, double altitude, double magnitude)
{
    return Skylight::Light{{altitude, azimuth}, magnitude, 0};
}

} // namespace

TEST(WindowUniforms, QuantisedToAQuarterOfAByte)
{
    // Values snap to the nearest 1/256: 0.123 × 256 is 31.488, which rounds to 31, and 31 / 256 =
    // 0.12109375.
    EXPECT_FLOAT_EQ(quantised(0.123), 0.12109375f);
    EXPECT_FLOAT_EQ(quantised(-0.5 / 256), -1.0f / 256); // halves away from zero
    EXPECT_FLOAT_EQ(quantised(0.5 / 256), 1.0f / 256);
}

TEST(WindowUniforms, FrameNumbersInTheirPlaces)
{
    const WindowLayout layout(QSizeF(1600, 1000), {}, cream());
    WindowLight light;
    light.lamp = 0.25;
    // Distinct numbers throughout, so that two swapped channels or sides would show up below.
    light.left = RoomLight{{0.1f, 0.2f, 0.3f}, 0.4f};
    light.right = RoomLight{{0.5f, 0.6f, 0.7f}, 0.8f};
    const WindowFinishing finishing{8.5, true, WindowLens{0.03, 0.3, 0.25, 0.25}};
    const auto v = frame(layout, light, finishing);
    ASSERT_EQ(v.size(), 43u);
    EXPECT_FLOAT_EQ(v[0], 1);
    EXPECT_FLOAT_EQ(v[1], 61.1f);
    // Rectangles are passed as edges, not sizes: the third number is the right edge, 61.1 + 717.5
    // = 778.6.
    EXPECT_FLOAT_EQ(v[3], 61.1f + 717.5f);
    EXPECT_FLOAT_EQ(v[5], 821.4f);
    EXPECT_FLOAT_EQ(v[9], 35.1f);
    EXPECT_FLOAT_EQ(v[16], 51.1f + 895.8f);
    EXPECT_FLOAT_EQ(v[17], 16);
    EXPECT_FLOAT_EQ(v[18], 327.24f);
    // Bar slots with nothing to draw hold a position far outside the window. The cream style has
    // one row bar, in slot 18, and no column bars, so these six stay unused.
    for (int i : {19, 20, 21, 22, 23, 24})
        EXPECT_FLOAT_EQ(v[i], -1'000'000) << i;
    EXPECT_FLOAT_EQ(v[25], 8.5f);
    EXPECT_FLOAT_EQ(v[26], 4.5f);
    EXPECT_FLOAT_EQ(v[27], 1.1f);
    EXPECT_FLOAT_EQ(v[28], 0.25f);
    EXPECT_FLOAT_EQ(v[29], 0.1f);
    EXPECT_FLOAT_EQ(v[34], 0.7f);
    EXPECT_FLOAT_EQ(v[35], 0.4f);
    EXPECT_FLOAT_EQ(v[36], 0.8f);
    EXPECT_FLOAT_EQ(v[37], 7.3f);
    EXPECT_FLOAT_EQ(v[38], 1);
    EXPECT_FLOAT_EQ(v[39], 0.3f);
    EXPECT_FLOAT_EQ(v[40], 0.25f);
    EXPECT_FLOAT_EQ(v[41], 1);
    EXPECT_FLOAT_EQ(v[42], 494);
}

TEST(WindowUniforms, CurtainsReachPastTheMiddle)
{
    const WindowLayout layout(QSizeF(1600, 1000), {}, cream());
    // Each curtain runs 48 past the middle at 800, to 848 from the left and from 752 on the right,
    // so the two overlap.
    EXPECT_EQ(curtainReach(layout.size, 0, 1), QRectF(0, 0, 848, 1000));
    EXPECT_EQ(curtainReach(layout.size, 1, 1), QRectF(752, 0, 848, 1000));

    WindowLight light;
    light.lamp = 0.4;
    light.left.day = 0.2f;
    light.right.day = 0.6f;
    const WindowFinishing finishing{8.5, false, WindowLens{0, 0.3, 0.25, 0}};
    const auto right = curtain(layout, 1, light, finishing, 752);
    ASSERT_EQ(right.size(), 18u);
    // Slots 5 and 6 are zero here, because curtainAir sets them later from the time. The last slot
    // repeats the offset that was passed in, and slot 13 lies 6 below the sash's lower edge.
    const std::vector<float> expected{1,    800,   1600,  800,  -1,   0,    0,
                                      0.4f, 0.96f, 0.94f, 0.9f, 0.6f, 0.4f, 51.1f + 895.8f + 6,
                                      0.3f, 0.25f, 5.7f,  752};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(right[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(curtain(layout, 0, light, finishing, 0)[16], 3.1f);

    // Only the air changes with time, so it is applied to numbers already built.
    const auto breathing = curtainAir(right, Date{15}, true);
    EXPECT_FLOAT_EQ(breathing[5], 2.0f);
    EXPECT_FLOAT_EQ(breathing[6], 1);
    // The sway repeats after 7500 s: 15 s and 7515 s give the same value within a small tolerance.
    EXPECT_NEAR(curtainAir(right, Date{7500 + 15}, false)[5], 2.0f, 1e-3);
    EXPECT_FLOAT_EQ(curtainAir(right, Date{7500 + 15}, false)[6], 0);
}

TEST(WindowUniforms, GlassWeather)
{
    struct Case {
        std::optional<Weather> weather;
        double frost;
        double mist;
    };
    // Mist is the weather's strength times a factor for cold, which is 0 at 12 degrees, 1 at 2 and
    // a half at 7, so fog of 0.85 gives 0.425. Frost is a half at −2, full at −6 and no more than
    // that at −20.
    const Case cases[] = {
        {std::nullopt, 0, 0},       {at(12, 61), 0, 0}, // warm rain: no mist
        {at(2, 61), 0, 0.6},                            // cold slight rain: rain 0.6 × 1
        {at(7, 45), 0, 0.5 * 0.85},                     // fog
        {at(0, 71), 0, 0.6 * 0.5},                      // slight snow at freezing
        {at(-2, 0), 0.5, 0},                            // clear and cold
        {at(-6, 0), 1, 0},          {at(-20, 0), 1, 0},
    };
    for (const Case &c : cases) {
        // The 99 only labels the case without weather in a failure message.
        EXPECT_DOUBLE_EQ(frost(c.weather), c.frost) << (c.weather ? c.weather->tempC : 99);
        EXPECT_NEAR(mist(c.weather, WindowWeather::from(c.weather)), c.mist, 1e-12)
            << (c.weather ? c.weather->tempC : 99);
    }
    // The sum is −129.898 − 78.233 = −208.131, and fmod keeps its sign, giving −14.131 rather than
    // a value from 0 to 97.
    EXPECT_DOUBLE_EQ(placeSeed(-10, -1), std::fmod(-10 * 12.9898 - 78.233, 97)); // keeps the sign

    Weather windy = at(5, 95);
    windy.windDeg = 90; // from the east, blowing west
    windy.windKmh = 60;
    const auto g = glass(QSizeF(700, 900), place(0, 0, windy), CityViewKey::make(0, 0, 0, false),
                         Date{1234.5}, true, 0.82);
    ASSERT_EQ(g.size(), 12u);
    // 1234.5 − 2 × 600 = 34.5. Keeping the time small preserves its fractions in a float, which a
    // full count of seconds since 1970 would lose.
    EXPECT_FLOAT_EQ(g[2], 34.5f);              // time modulo 600
    // This comes to 1.04, so the rain value is not limited to 1.
    EXPECT_FLOAT_EQ(g[3], 0.8f + 0.3f * 0.8f); // rain with the storm
    EXPECT_NEAR(g[7], -1, 1e-6);               // full wind from right to left of a view north
    EXPECT_FLOAT_EQ(g[9], 1);
    EXPECT_FLOAT_EQ(g[10], 1);
    EXPECT_FLOAT_EQ(g[11], 0.82f);
}

TEST(WindowUniforms, VisibleLights)
{
    const CityShot &shot = CityShot::pane;
    // Half the horizontal field, from half the vertical field of 56 and the 1500 by 1700 shape:
    // about 25.1 degrees. With a margin of 3, lights count up to about 28.1 to the side.
    const double half = std::atan(std::tan(28 * M_PI / 180) * 1500.0 / 1700) * 180 / M_PI;
    const std::vector<Skylight::Light> lights{
        light(0, 10, 2),                // straight ahead
        light(half + 2.9, 10, 1),       // just inside the widened edge
        light(half + 3.1, 10, 0),       // just outside
        light(0, -0.9, 3),              // a little below the horizon
        light(0, -1.1, 3),              // too far below
        light(0, 20 + 28 + 3 - 0.1, 2), // under the cap for pitch 20
        light(0, 20 + 28 + 3 + 0.1, 2), // over it
    };
    const auto seen = visible(lights, 0, 20, shot);
    // The light of magnitude 0 would sort first if the side limit let it through, as lower
    // magnitudes are brighter.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], lights[1]); // brightest first
    EXPECT_EQ(seen[1], lights[0]); // equal magnitudes keep their order
    EXPECT_EQ(seen[2], lights[5]);
    EXPECT_EQ(seen[3], lights[3]);

    std::vector<Skylight::Light> many;
    // Added faintest first, from 150 down to 1. Cutting to 96 before sorting would leave 55 as the
    // brightest, so a front of 1 shows that sorting comes first.
    for (int i = 0; i < 150; ++i)
        many.push_back(light(0, 10, 150 - i));
    const auto capped = visible(many, 0, 20, shot);
    ASSERT_EQ(capped.size(), 96u);
    EXPECT_DOUBLE_EQ(capped.front().magnitude, 1);
    EXPECT_TRUE(visible({}, 0, 0, shot).empty());
    // Both ends of the half circle keep their sign, while 10 − 350 = −340 wraps to 20.
    EXPECT_DOUBLE_EQ(relative(180, 0), 180);
    EXPECT_DOUBLE_EQ(relative(-180, 0), -180);
    EXPECT_DOUBLE_EQ(relative(10, 350), 20);
}

TEST(WindowUniforms, PaneSky)
{
    const Here lisbon = place(38.72, -9.14);
    const Date night{1'734'307'200}; // 2024-12-16 00:00 UTC
    const auto key = CityViewKey::make(lisbon.lat, lisbon.lon, 250, false);

    const auto withPhoto = pane(lisbon, key, night, QSizeF(1500, 1700), true);
    ASSERT_GE(withPhoto.size(), 28u);
    // A header of 28 numbers is followed by four for each light, and slot 24 holds how many lights
    // there are.
    EXPECT_EQ(withPhoto.size(), 28u + 4u * static_cast<std::size_t>(withPhoto[24]));
    // The pitch depends on what fills the pane: −6 with a photo, 27 for sky alone and 22 for a
    // wide view without a photo.
    EXPECT_FLOAT_EQ(withPhoto[6], -6);
    EXPECT_FLOAT_EQ(withPhoto[7], 56);
    EXPECT_FLOAT_EQ(withPhoto[25], 1); // same aspect as the photo
    EXPECT_FLOAT_EQ(withPhoto[26], 1);
    EXPECT_FLOAT_EQ(withPhoto[27], 0.55f);
    EXPECT_LT(withPhoto[0], -30); // midnight sun well below

    const auto skyOnly = pane(lisbon, key, night, QSizeF(500, 1700), false);
    EXPECT_FLOAT_EQ(skyOnly[6], 27);
    // Slots 25 and 26 are the shares of the photo's width and height in use. A narrower pane
    // lowers the first and a wider one the second, while the other stays at 1.
    EXPECT_LT(skyOnly[25], 1); // narrower than the photo
    EXPECT_FLOAT_EQ(skyOnly[26], 1);
    const auto wide = pane(lisbon, key, night, QSizeF(3000, 0.5), false);
    EXPECT_FLOAT_EQ(wide[25], 1); // a height under 1 counts as 1
    EXPECT_LT(wide[26], 1);
    const auto whole =
        pane(lisbon, CityViewKey::make(lisbon.lat, lisbon.lon, 250, true), night, QSizeF(1600, 1000), false);
    EXPECT_FLOAT_EQ(whole[6], 22);
}
