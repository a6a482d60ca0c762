#include "core/window/skylight.h"

#include <QDateTime>
#include <QTemporaryFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

Date utc(int year, int month, int day, int hour, int minute = 0)
{
    const QDateTime moment(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
    return Date{static_cast<double>(moment.toSecsSinceEpoch())};
}

} // namespace

TEST(Daylight, SunAgainstTheSolarCalculator)
{
    // Midsummer noon at Greenwich: 90 − 51.4769 + 23.44 at the meridian.
    const Skylight::Position greenwich = Skylight::sun(51.4769, 0, utc(2024, 6, 21, 12, 2));
    EXPECT_NEAR(greenwich.altitude, 61.96, 0.1);
    EXPECT_NEAR(greenwich.azimuth, 180, 1.0);
    EXPECT_DOUBLE_EQ(Daylight::solarAltitude(51.4769, 0, utc(2024, 6, 21, 12, 2)), greenwich.altitude);

    // Equinox noon on the equator: the equation of time puts the sun ~1.9° east of the meridian.
    const Skylight::Position equator = Skylight::sun(0, 0, utc(2024, 3, 20, 12));
    EXPECT_NEAR(equator.altitude, 88.1, 0.15);

    // Midnight in Lisbon in December is deep night; a December noon is day.
    EXPECT_EQ(Daylight::phase(38.72, -9.14, utc(2024, 12, 16, 0)), Daylight::Phase::night);
    EXPECT_EQ(Daylight::phase(38.72, -9.14, utc(2024, 12, 16, 13)), Daylight::Phase::day);
}

TEST(Daylight, PolesHaveAFixedAzimuth)
{
    EXPECT_DOUBLE_EQ(Skylight::sun(90, 0, utc(2024, 6, 21, 3)).azimuth, 180);
    EXPECT_DOUBLE_EQ(Skylight::sun(-90, 0, utc(2024, 6, 21, 3)).azimuth, 0);
}

TEST(Skylight, MoonNearMeeusExample)
{
    // 1992 April 12, 0h: distance 368 409.7 km, 67.86 % lit and waxing.
    const Skylight::Moon moon = Skylight::moon(0, 0, utc(1992, 4, 12, 0));
    EXPECT_NEAR(moon.distanceKm, 368409.7, 368409.7 * 0.02);
    EXPECT_NEAR(moon.illumination, 0.6786, 0.03);
    EXPECT_TRUE(moon.isWaxing);
    EXPECT_GE(moon.position.azimuth, 0);
    EXPECT_LT(moon.position.azimuth, 360);
    // The parallactic angle is in radians.
    EXPECT_LE(std::abs(moon.parallacticAngle), 3.15);

    // A week later the moon is past full and waning.
    EXPECT_FALSE(Skylight::moon(0, 0, utc(1992, 4, 20, 0)).isWaxing);
}

TEST(Skylight, PlanetsAreBrightWhereTheyShouldBe)
{
    const auto planets = Skylight::planets(utc(2024, 12, 16, 0));
    ASSERT_EQ(planets.size(), 4u);
    struct Range {
        double low, high;
    };
    const Range magnitudes[] = {{-4.9, -3.7}, {-3.0, 2.0}, {-3.0, -1.5}, {-0.6, 1.6}};
    for (std::size_t i = 0; i < planets.size(); ++i) {
        EXPECT_GE(planets[i].mag, magnitudes[i].low) << i;
        EXPECT_LE(planets[i].mag, magnitudes[i].high) << i;
        EXPECT_GE(planets[i].ra, 0);
        EXPECT_LT(planets[i].ra, 360);
        EXPECT_LE(std::abs(planets[i].dec), 30) << i; // near the ecliptic
    }
    // Jupiter stood in Taurus in December 2024 (about 4 h 50 m, +21.8°).
    EXPECT_NEAR(planets[2].ra, 72.5, 3);
    EXPECT_NEAR(planets[2].dec, 21.8, 2);
}

TEST(Skylight, CatalogueRowsOfTheWrongLengthAreSkipped)
{
    const auto stars = Skylight::parseCatalogue(
        R"({"stars": [[1, 2, 3, 4], [1, 2, 3], [5, 6, 7, 8], [1, 2, 3, 4, 5], ["a", 2, 3, 4], [9, 10, 11, 12]]})");
    ASSERT_EQ(stars.size(), 3u);
    EXPECT_EQ(stars[0], (Skylight::Star{1, 2, 3, 4}));
    EXPECT_EQ(stars[1], (Skylight::Star{5, 6, 7, 8}));
    EXPECT_EQ(stars[2], (Skylight::Star{9, 10, 11, 12}));
    EXPECT_TRUE(Skylight::parseCatalogue("not json").empty());
    EXPECT_TRUE(Skylight::parseCatalogue(R"({"stars": 3})").empty());
}

TEST(Skylight, LightsBelowTwoDegreesAreLeftOut)
{
    // At the north pole a light's altitude is its declination.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(
        R"({"stars": [[10, 45, 1.0, 0.5], [20, -1.9, 2.0, 0.1], [30, -2.1, 3.0, 0.2], [40, 89, 0.5, 0.0]]})");
    file.flush();
    Skylight::setCatalogueFile(file.fileName());
    const auto lights = Skylight::lights(90, 0, utc(2024, 12, 16, 0));
    ASSERT_GE(lights.size(), 3u);
    EXPECT_NEAR(lights[0].position.altitude, 45, 1e-6);
    EXPECT_DOUBLE_EQ(lights[0].magnitude, 1.0);
    EXPECT_DOUBLE_EQ(lights[0].colorIndex, 0.5);
    EXPECT_NEAR(lights[1].position.altitude, -1.9, 1e-6);
    EXPECT_NEAR(lights[2].position.altitude, 89, 1e-6);
    for (const auto &light : lights)
        EXPECT_GT(light.position.altitude, -2);
}
