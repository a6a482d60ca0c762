/*
 * Checks a partner's reported place: rounding its position, clamping its label, comparing two
 * places, measuring the distance between them, judging age and dwell, and reading and writing
 * JSON. Most tests start from one fixed record and change only the field in question. Rounding and
 * clamping happen in coarsened, on request; decoding leaves values as they arrive. Distances treat
 * the earth as a sphere of radius 6 371 000 m.
 */
#include "core/model/wire.h"
#include "core/protocol/here.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace quillet;

namespace {

// The position has five decimals, more than block precision keeps, so coarsening visibly changes
// it. The sample is taken 600 s after since, with the weather in between, so a mix-up of the three
// times would show.
Here lisbon()
{
    Here here;
    here.lat = 38.72234;
    here.lon = -9.13935;
    here.label = QStringLiteral("Pr\u00edncipe Real");
    here.city = QStringLiteral("Lisbon");
    here.tz = QStringLiteral("Europe/Lisbon");
    here.precision = HerePrecision::block;
    here.since = Date{1'700'000'000};
    here.sampledAt = Date{1'700'000'600};
    Weather weather;
    weather.tempC = 18;
    weather.code = 1;
    weather.sampledAt = Date{1'700'000'500};
    here.weather = weather;
    return here;
}

// Counts pieces and not QChars: one emoji piece in the label table is two code points, or four
// UTF-16 units.
QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

// Ties go away from zero on both sides: -0.125 at two decimals gives -0.13, and 0.0005 at three
// gives 0.001. A longitude may round up to the edge of its range, as -179.999 does to -180.
TEST(HerePrecision, RoundingTable)
{
    struct Case {
        HerePrecision precision;
        double value;
        double rounded;
    };
    const Case cases[] = {
        {HerePrecision::neighbourhood, 51.50735, 51.51},  {HerePrecision::block, 51.50735, 51.507},
        {HerePrecision::neighbourhood, -0.125, -0.13},    {HerePrecision::block, 0.0005, 0.001},
        {HerePrecision::block, -0.0005, -0.001},          {HerePrecision::neighbourhood, 0.004999, 0.0},
        {HerePrecision::neighbourhood, -179.999, -180.0}, {HerePrecision::block, 38.72234, 38.722},
        {HerePrecision::block, -9.13935, -9.139},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(roundCoordinate(c.precision, c.value), c.rounded);
    }
    EXPECT_EQ(decimals(HerePrecision::neighbourhood), 2);
    EXPECT_EQ(decimals(HerePrecision::block), 3);
    EXPECT_EQ(fromString<HerePrecision>(u"neighbourhood"), HerePrecision::neighbourhood);
    // Only the British spelling is a raw value; the American one reads as no value.
    EXPECT_EQ(fromString<HerePrecision>(u"neighborhood"), std::nullopt);
}

// The label is trimmed, replaced by "somewhere" if nothing is left, then cut to 40 characters as a
// reader counts them. Forty toned thumbs are 160 UTF-16 units and pass whole, and the cut must not
// part a letter from its accent. In the last row 39 letters, a space and four more letters make
// 44, so the cut falls just after the space.
TEST(Here, ClampLabelTable)
{
    const QString fortyFive = repeated(QStringLiteral("a"), 45);
    const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD"); // thumbs up, medium skin tone
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("   \n"), QStringLiteral("somewhere")},
        {QString(), QStringLiteral("somewhere")},
        {QStringLiteral("  Lisbon  "), QStringLiteral("Lisbon")},
        {fortyFive, repeated(QStringLiteral("a"), 40)},
        {repeated(emoji, 40), repeated(emoji, 40)},
        {repeated(emoji, 41), repeated(emoji, 40)},
        {repeated(QStringLiteral("e\u0301"), 42), repeated(QStringLiteral("e\u0301"), 40)},
        // White space that the cut leaves at the end stays.
        {repeated(QStringLiteral("b"), 39) + QStringLiteral(" cdef"),
         repeated(QStringLiteral("b"), 39) + u' '},
    };
    for (const auto &[label, clamped] : cases) {
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(Here::clampLabel(label), clamped);
    }
}

TEST(Here, CoarsenedRoundsPositionAndClampsLabelOnly)
{
    Here here = lisbon();
    // Trimming has to come before cutting: cutting first would spend two of the 40 characters on
    // the spaces and leave 38 letters.
    here.label = QStringLiteral("  ") + repeated(QStringLiteral("x"), 50);
    const Here coarse = here.coarsened();
    EXPECT_DOUBLE_EQ(coarse.lat, 38.722);
    EXPECT_DOUBLE_EQ(coarse.lon, -9.139);
    EXPECT_EQ(coarse.label, repeated(QStringLiteral("x"), 40));
    EXPECT_EQ(coarse.since, here.since);
    EXPECT_EQ(coarse.sampledAt, here.sampledAt);
    EXPECT_EQ(coarse.city, here.city);
    EXPECT_EQ(coarse.tz, here.tz);
    EXPECT_EQ(coarse.weather, here.weather);
    // The record's own precision picks the rounding, so the same latitude now gives 38.72 where
    // block gave 38.722.
    here.precision = HerePrecision::neighbourhood;
    EXPECT_DOUBLE_EQ(here.coarsened().lat, 38.72);
}

TEST(Here, SameSpotIgnoresSamplingCityAndWeather)
{
    const Here first = lisbon();
    Here later = first;
    later.sampledAt = later.sampledAt.addingSeconds(60);
    later.weather = std::nullopt;
    later.city = std::nullopt;
    EXPECT_TRUE(first.isSameSpot(later));
    // Full equality still sees the changed fields, so isSameSpot is deliberately the looser
    // comparison.
    EXPECT_NE(first, later);

    // Each call changes a fresh copy of the first place, so a difference comes from that one field
    // and not from earlier changes.
    const auto differs = [&first](auto change) {
        Here other = first;
        change(other);
        return !first.isSameSpot(other);
    };
    EXPECT_TRUE(differs([](Here &h) { h.lat += 0.001; }));
    EXPECT_TRUE(differs([](Here &h) { h.lon += 0.001; }));
    EXPECT_TRUE(differs([](Here &h) { h.label = QStringLiteral("Chiado"); }));
    EXPECT_TRUE(differs([](Here &h) { h.tz = QStringLiteral("Europe/Madrid"); }));
    EXPECT_TRUE(differs([](Here &h) { h.precision = HerePrecision::neighbourhood; }));
    EXPECT_TRUE(differs([](Here &h) { h.since = h.since.addingSeconds(1); }));
    // A label composed or decomposed is the same label.
    EXPECT_FALSE(differs([](Here &h) { h.label = QStringLiteral("Pri\u0301ncipe Real"); }));
}

// One degree of longitude on the equator is 6 371 000 × π / 180, about 111 194.93 m, and a
// hundredth of a degree of latitude is a hundredth of that.
TEST(Here, HaversineDistance)
{
    Here a = lisbon();
    a.lat = 0;
    a.lon = 0;
    Here b = a;
    b.lon = 1;
    EXPECT_NEAR(a.distance(b), 111'194.93, 0.01);
    b.lon = 0;
    b.lat = 0.01;
    EXPECT_NEAR(a.distance(b), 1'111.95, 0.01);
    EXPECT_EQ(a.distance(a), 0);
    // Antipodes: half the circumference, never NaN.
    b.lat = 0;
    b.lon = 180;
    // Near antipodes rounding can push the haversine term just above 1, where the arcsine has no
    // value, so the term has to be kept in range. Half the circumference comes to about 20 015 087
    // m.
    EXPECT_NEAR(a.distance(b), 6'371'000 * std::numbers::pi, 1e-3);
    // From pole to pole the longitudes still differ by 180 degrees, which gives rounding another
    // way into the sum.
    a.lat = 90;
    b.lat = -90;
    EXPECT_FALSE(std::isnan(a.distance(b)));
}

TEST(Here, TogetherUpToExactly1500Metres)
{
    Here a = lisbon();
    a.lat = 0;
    a.lon = 0;
    Here b = a;
    // Along a meridian the distance is 6 371 000 × Δφ; find the latitude whose
    // distance is exactly 1500 m in doubles.
    double lat = 1500.0 / 6'371'000.0 * 180.0 / std::numbers::pi;
    b.lat = lat;
    // The first guess, about 0.01349 degrees, may miss by a rounding error. Each step moves to the
    // neighbouring double, up when the distance is short and down otherwise. The limit of 64 ends
    // the search if no double hits the value.
    for (int step = 0; step < 64 && a.distance(b) != 1500.0; ++step) {
        lat = std::nextafter(lat, a.distance(b) < 1500.0 ? 1.0 : 0.0);
        b.lat = lat;
    }
    // Without an exact hit the next two checks would not test the boundary, so the test stops
    // here.
    ASSERT_EQ(a.distance(b), 1500.0);
    EXPECT_TRUE(a.isTogether(b));
    EXPECT_TRUE(b.isTogether(a));
    // One centimetre more is already apart.
    b.lat = (1500.01 / 6'371'000.0) * 180.0 / std::numbers::pi;
    EXPECT_GT(a.distance(b), 1500.0);
    EXPECT_FALSE(a.isTogether(b));
}

// A sample is fresh while its age is under 600 s, so exactly 600 is too old. A sample dated after
// the given instant has a negative age and still counts as fresh.
TEST(Here, FreshnessAndDwell)
{
    const Here here = lisbon();
    EXPECT_FALSE(here.isFresh(here.sampledAt.addingSeconds(600)));
    EXPECT_TRUE(here.isFresh(here.sampledAt.addingSeconds(599.9)));
    EXPECT_TRUE(here.isFresh(here.sampledAt.addingSeconds(-100)));
    // Five seconds before since would give -5; dwell is held at zero instead.
    EXPECT_EQ(here.dwell(here.since.addingSeconds(-5)), 0);
    EXPECT_EQ(here.dwell(here.since.addingSeconds(90)), 90);
}

// A tz that names no zone gives the system's zone, unlike a calendar page, which then simply isn't
// current. The last name is a path that ends in a real zone's name and must still count as
// unknown.
TEST(Here, TimeZoneFallsBackToTheMacsZone)
{
    Here here = lisbon();
    EXPECT_EQ(here.timeZone().id(), QByteArray("Europe/Lisbon"));
    for (const char *name : {"Not/AZone", "", "../../../usr/share/zoneinfo/Europe/Lisbon"}) {
        SCOPED_TRACE(name);
        here.tz = QString::fromLatin1(name);
        EXPECT_EQ(here.timeZone(), QTimeZone::systemTimeZone());
    }
}

TEST(Here, JsonRoundTripAndAbsentFields)
{
    const Here here = lisbon();
    const Here back = Wire::decode<Here>(Wire::encode(here));
    EXPECT_EQ(back, here);
    EXPECT_EQ(qHash(back, 4), qHash(here, 4));

    Here bare = here;
    bare.city = std::nullopt;
    bare.weather = std::nullopt;
    const QJsonObject json = bare.toJson();
    // Absent optional fields leave out their keys instead of writing null. QJsonObject returns its
    // keys sorted, so the list is alphabetical.
    EXPECT_EQ(json.keys(), QStringList({"label", "lat", "lon", "precision", "sampledAt", "since", "tz"}));
    EXPECT_EQ(Wire::decode<Here>(Wire::encode(bare)), bare);

    // Reading takes values as they come: no coarsening, no clamping.
    const Here raw = Wire::decode<Here>(
        R"({"lat":1.23456,"lon":2,"label":"  ","city":null,"weather":null,"tz":"X","precision":"block",)"
        R"("since":0,"sampledAt":1})");
    // At block precision coarsening would have made this 1.235.
    EXPECT_EQ(raw.lat, 1.23456);
    // clampLabel would have turned this blank label into "somewhere".
    EXPECT_EQ(raw.label, QStringLiteral("  "));
    // An explicit null reads the same as a missing key.
    EXPECT_EQ(raw.city, std::nullopt);
}

// Precision names are matched by exact case, and numbers given as text are not converted. City and
// weather may be missing or null, but a value that is present must be well formed, so an empty
// weather object and a numeric city are refused.
TEST(Here, MalformedRecordsFailToRead)
{
    const char *cases[] = {
        R"({"lat":1,"lon":2,"label":"l","tz":"X","precision":"street","since":0,"sampledAt":1})",
        R"({"lat":1,"lon":2,"label":"l","tz":"X","precision":"Block","since":0,"sampledAt":1})",
        R"({"lon":2,"label":"l","tz":"X","precision":"block","since":0,"sampledAt":1})",
        R"({"lat":1,"lon":2,"label":null,"tz":"X","precision":"block","since":0,"sampledAt":1})",
        R"({"lat":"1","lon":2,"label":"l","tz":"X","precision":"block","since":0,"sampledAt":1})",
        R"({"lat":1,"lon":2,"label":"l","tz":"X","precision":"block","since":0,"sampledAt":1,"weather":{}})",
        R"({"lat":1,"lon":2,"label":"l","tz":"X","precision":"block","since":0,"sampledAt":1,"city":3})",
        R"({"lat":1,"lon":2,"label":"l","precision":"block","since":0,"sampledAt":1})",
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(Wire::decode<Here>(json), WireDecodingError);
    }
}
