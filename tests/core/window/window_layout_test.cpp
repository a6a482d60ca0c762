/*
 * Works through the window's geometry, what each pane looks out on, and the light that falls into
 * the room. A WindowLayout takes a size, the known places and the frame measures, and yields
 * sashes, glass and panes; each pane holds either a View with its CityViewKey or a Curtain.
 * RoomLight reads such a pane to find colour and daylight, and WindowLight joins both sides with
 * the lamp. The expected values are worked out by hand from the cream measures on a board of 1600
 * by 1000, where one unit is one pixel.
 */
#include "core/window/window_layout.h"

#include "window_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillet;

namespace {

WindowLayout::Measures cream()
{
    return test::creamMeasures();
}

Here place(double lat, double lon)
{
    return test::placeAt(lat, lon);
}

// Compares with a small tolerance, since sums of values such as 1.1 are not exact in binary.
void expectRect(const QRectF &actual, double x, double y, double w, double h)
{
    EXPECT_NEAR(actual.x(), x, 1e-9);
    EXPECT_NEAR(actual.y(), y, 1e-9);
    EXPECT_NEAR(actual.width(), w, 1e-9);
    EXPECT_NEAR(actual.height(), h, 1e-9);
}

// Works only on a pane with a view: std::get throws on a curtain. The reference points into the
// pane, so the layout must outlive it.
const WindowLayout::View &viewOf(const WindowLayout::Pane &pane)
{
    return std::get<WindowLayout::View>(pane.content);
}

} // namespace

TEST(WindowLayout, CreamStyleAtBoardSize)
{
    const WindowLayout layout(QSizeF(1600, 1000), {}, cream());
    EXPECT_DOUBLE_EQ(layout.unit, 1);
    // The sash starts 1.1 inside the frame: 34 + 1.1 = 35.1 and 50 + 1.1 = 51.1. Across, 1600 − 2
    // × 35.1 leaves 1529.8; taking off the 0.8 gap between the sashes and halving gives 764.5.
    expectRect(layout.sashes[0], 35.1, 51.1, 764.5, 895.8);
    expectRect(layout.sashes[1], 800.4, 51.1, 764.5, 895.8);
    // Rails and stiles come off the sash: 35.1 + 26 = 61.1 for the left edge, 764.5 − 26 − 21 =
    // 717.5 for the width, and 895.8 − 26 − 36 = 833.8 for the height.
    expectRect(layout.glass[0], 61.1, 77.1, 717.5, 833.8);
    // The meeting stile is on this sash's left, so the glass starts at 800.4 + 21.
    expectRect(layout.glass[1], 821.4, 77.1, 717.5, 833.8);
    ASSERT_EQ(layout.rows.size(), 1u);
    EXPECT_NEAR(layout.rows[0], 327.24, 1e-9);
    EXPECT_TRUE(layout.columns[0].empty());
    EXPECT_TRUE(layout.columns[1].empty());
    EXPECT_DOUBLE_EQ(layout.bar, 16);
    // Halfway down the glass: 77.1 + 833.8 / 2.
    EXPECT_NEAR(layout.fastenerY, 494, 1e-9);
}

TEST(WindowLayout, UnitHasAFloorAndColumnsSplitEachGlass)
{
    // The unit is a thousandth of the height, so 200 would give 0.2 and is held at 0.3.
    EXPECT_DOUBLE_EQ(WindowLayout::unitFor(200), 0.3);
    EXPECT_DOUBLE_EQ(WindowLayout::unitFor(1080), 1.08);

    WindowLayout::Measures three = cream();
    three.columns = 3;
    const WindowLayout layout(QSizeF(1600, 1000), {}, three);
    for (int side = 0; side < 2; ++side) {
        // Three columns need two bars. The assertion stops the test before the indexing below
        // could run past the end.
        ASSERT_EQ(layout.columns[side].size(), 2u);
        const QRectF &glass = layout.glass[side];
        EXPECT_NEAR(layout.columns[side][0], glass.x() + glass.width() / 3, 1e-9);
        EXPECT_NEAR(layout.columns[side][1], glass.x() + glass.width() * 2 / 3, 1e-9);
    }
}

TEST(WindowLayout, NobodySharesAPlace)
{
    const WindowLayout layout(QSizeF(1600, 1000), {}, cream());
    ASSERT_EQ(layout.panes.size(), 2u);
    EXPECT_EQ(layout.panes[0].id, "a");
    EXPECT_EQ(layout.panes[0].captionEdge, WindowLayout::Edge::leading);
    EXPECT_EQ(layout.panes[0].content, WindowLayout::Content(WindowLayout::Curtain{PartnerID::a}));
    EXPECT_EQ(layout.panes[1].id, "b");
    EXPECT_EQ(layout.panes[1].captionEdge, WindowLayout::Edge::trailing);
    EXPECT_EQ(layout.panes[1].content, WindowLayout::Content(WindowLayout::Curtain{PartnerID::b}));
    EXPECT_FALSE(layout.panes[0].isWhole);
}

TEST(WindowLayout, OnlyOnePlaceKnownLooksTheDefaultWay)
{
    const WindowLayout layout(QSizeF(1600, 1000), WindowPlaces{place(38.7, -9.1), std::nullopt}, cream());
    ASSERT_EQ(layout.panes.size(), 2u);
    EXPECT_EQ(layout.panes[0].id, "a");
    // With no second place to look towards, the heading falls back to 250.
    EXPECT_EQ(viewOf(layout.panes[0]).key.heading, 250);
    EXPECT_FALSE(viewOf(layout.panes[0]).key.wide);
    EXPECT_EQ(layout.panes[1].content, WindowLayout::Content(WindowLayout::Curtain{PartnerID::b}));
}

TEST(WindowLayout, TogetherShareOneWholePaneOfTheWesternPlace)
{
    Here a = place(51.5000, -0.1200);
    Here b = place(51.5100, -0.1300); // about 1.3 km away, further west
    b.sampledAt = Date{0};            // how old a place is plays no part
    const WindowLayout layout(QSizeF(1600, 1000), WindowPlaces{a, b}, cream());
    ASSERT_EQ(layout.panes.size(), 1u);
    const auto &pane = layout.panes[0];
    EXPECT_EQ(pane.id, "whole");
    EXPECT_TRUE(pane.isWhole);
    EXPECT_EQ(pane.captionEdge, WindowLayout::Edge::leading);
    // The united rectangle also covers the stiles between the two glasses, running from 61.1 to
    // 821.4 + 717.5 = 1538.9.
    EXPECT_EQ(pane.rect, layout.glass[0].united(layout.glass[1]));
    // The view comes from b because it lies further west, although a is listed first.
    EXPECT_EQ(viewOf(pane).slot, PartnerID::b);
    EXPECT_EQ(viewOf(pane).key, CityViewKey::make(b.lat, b.lon, 250, true));
}

TEST(WindowLayout, FarApartTheWesternPlaceIsOnTheLeftAndEachLooksAtTheOther)
{
    const Here a = place(0, 10);
    const Here b = place(0, -10);
    const WindowLayout layout(QSizeF(1600, 1000), WindowPlaces{a, b}, cream());
    ASSERT_EQ(layout.panes.size(), 2u);
    EXPECT_EQ(layout.panes[0].id, "b");
    EXPECT_EQ(layout.panes[0].captionEdge, WindowLayout::Edge::leading);
    // Both places are on the equator, so the western one looks due east at 90 and the other due
    // west at 270.
    EXPECT_EQ(viewOf(layout.panes[0]).key.heading, 90);
    EXPECT_EQ(layout.panes[1].id, "a");
    EXPECT_EQ(viewOf(layout.panes[1]).key.heading, 270);
    EXPECT_EQ(layout.panes[1].rect, layout.glass[1]);
}

TEST(CityViewKey, HeadingsReduceAndRound)
{
    EXPECT_EQ(CityViewKey::make(0, 0, -10, false).heading, 350);
    EXPECT_EQ(CityViewKey::make(0, 0, 720, false).heading, 0);
    // Due north of the equator by a hair to the west: the bearing is just under 360.
    const Here from = place(0, 0);
    Here to = place(10, -0.0001);
    const double bearing = CityViewKey::bearing(from.lat, from.lon, to.lat, to.lon);
    ASSERT_GT(bearing, 359.5);
    // The bearing rounds to 360, which must wrap to 0; reducing before rounding would leave 360 as
    // a second key for north.
    EXPECT_EQ(CityViewKey::looking(from, to).heading, 0);
    // One degree along the equator of a sphere with a radius of 6371 km.
    EXPECT_NEAR(CityViewKey::distance(0, 0, 0, 1), 111194.9, 0.5);
}

TEST(RoomLight, LampByTheHourWithoutMyPlace)
{
    struct Case {
        int hour;
        double lamp;
    };
    // With no place there is no sun to go by, so the hour decides: the lamp is off from 7 through
    // 18 and on at 6 and 19.
    for (const Case c : {Case{6, 1}, Case{7, 0}, Case{12, 0}, Case{18, 0}, Case{19, 1}, Case{23, 1}})
        EXPECT_DOUBLE_EQ(RoomLight::lamp(std::nullopt, Date{0}, c.hour), c.lamp) << c.hour;
}

TEST(RoomLight, LampAndDaylightBySunAltitude)
{
    EXPECT_DOUBLE_EQ(RoomLight::lampLevel(2), 0);
    // Halfway between 2, where the lamp is off, and −10, where it is full.
    EXPECT_DOUBLE_EQ(RoomLight::lampLevel(-4), 0.5);
    EXPECT_DOUBLE_EQ(RoomLight::lampLevel(-10), 1);
    EXPECT_DOUBLE_EQ(RoomLight::lampLevel(-30), 1);
    EXPECT_DOUBLE_EQ(RoomLight::daylight(6), 1);
    EXPECT_DOUBLE_EQ(RoomLight::daylight(40), 1);
    EXPECT_DOUBLE_EQ(RoomLight::daylight(-1), 0.5);
    EXPECT_DOUBLE_EQ(RoomLight::daylight(-8), 0);
    // Daylight follows a smooth step from −8 to 6 degrees. At 5 the sun is 5 + 8 = 13 of those 14
    // degrees up, which the curve lifts from 0.929 to 0.985.
    const double e = 13.0 / 14;
    EXPECT_NEAR(RoomLight::daylight(5), e * e * (3 - 2 * e), 1e-12);
    EXPECT_NEAR(RoomLight::daylight(5), 0.985, 0.001);
}

TEST(RoomLight, ColourFromTheKeyTable)
{
    const auto five = RoomLight::colorForAltitude(5);
    EXPECT_NEAR(five[0], 1.0, 1e-12);
    EXPECT_NEAR(five[1], 0.84, 1e-12);
    EXPECT_NEAR(five[2], 0.675, 1e-12);
    EXPECT_EQ(RoomLight::colorForAltitude(45), RoomLight::keys.front().color);
    // The table runs from high sun to low. Beyond its ends the colour is held, so 45 matches 30
    // and −40 matches −18, and a height that is itself a key returns that colour exactly.
    EXPECT_EQ(RoomLight::colorForAltitude(30), RoomLight::keys.front().color);
    EXPECT_EQ(RoomLight::colorForAltitude(-18), RoomLight::keys.back().color);
    EXPECT_EQ(RoomLight::colorForAltitude(-40), RoomLight::keys.back().color);
    EXPECT_EQ(RoomLight::colorForAltitude(8), RoomLight::keys[1].color);
}

TEST(RoomLight, CurtainsAndCloud)
{
    // A null pane counts as a curtain. Its colour is fixed and its day is one minus the lamp, here
    // 1 − 0.25.
    const RoomLight curtain = RoomLight::through(nullptr, Date{0}, 0.25);
    EXPECT_FLOAT_EQ(curtain.color[0], 0.96f);
    EXPECT_FLOAT_EQ(curtain.color[1], 0.94f);
    EXPECT_FLOAT_EQ(curtain.color[2], 0.90f);
    EXPECT_FLOAT_EQ(curtain.day, 0.75f);

    // Full low cloud moves the colour 60 % of the way to its grey.
    Here clear = place(0, 0);
    Weather overcast;
    overcast.code = 0;
    overcast.cloudLow = 100;
    overcast.cloudMid = 0;
    overcast.cloudHigh = 0;
    Here cloudy = clear;
    cloudy.weather = overcast;
    Weather sunny = overcast;
    sunny.cloudLow = 0;
    clear.weather = sunny;
    const Date noon{1'710'936'000}; // 2024-03-20 12:00 UTC
    const WindowLayout layout(QSizeF(1600, 1000), WindowPlaces{clear, std::nullopt}, cream());
    const WindowLayout cloudyLayout(QSizeF(1600, 1000), WindowPlaces{cloudy, std::nullopt}, cream());
    const RoomLight bright = RoomLight::through(&layout.panes[0], noon, 0);
    const RoomLight grey = RoomLight::through(&cloudyLayout.panes[0], noon, 0);
    // The grey is a weighted sum of the clear colour's channels. For a colour of 1, 0.5, 0 it is
    // 0.3 + 0.3 = 0.6, and red then moves from 1 to 1 − 0.4 × 0.6 = 0.76.
    const double g = 0.3 * bright.color[0] + 0.6 * bright.color[1] + 0.1 * bright.color[2];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(grey.color[c], bright.color[c] + (g - bright.color[c]) * 0.6, 1e-6);
    EXPECT_FLOAT_EQ(bright.day, 1.0f);

    const WindowLight light(layout, std::nullopt, noon, 12);
    // Equal to the light worked out above because, with no place of mine, hour 12 puts the lamp at
    // 0 here too.
    EXPECT_EQ(light.left, bright);
    EXPECT_FLOAT_EQ(light.right.day, 1.0f); // b's curtain with the lamp off
    EXPECT_DOUBLE_EQ(light.lamp, 0);
}
