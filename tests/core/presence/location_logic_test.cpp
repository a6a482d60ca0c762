/*
 * Tests the location rules that need neither network nor clock. PlaceBook keeps names under a key
 * made of rounded coordinates. LocationLogic judges whether a fix is usable and whether it is a
 * move, picks a label, and builds the Here record from an anchor fix, place facts and the book. A
 * label comes from the book first, then the locality, then the sub-locality, and is "somewhere" if
 * none of these gives one.
 */
#include "core/model/wire.h"
#include "core/model/wire_decoding_error.h"
#include "core/presence/location_logic.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace quillet;

namespace {

LocationFix fix(double lat, double lon, std::optional<double> accuracy = std::nullopt, double at = 100)
{
    return LocationFix{lat, lon, accuracy, Date{at}};
}

// The street is the same in all facts and appears in no expected value, so a label or city that
// took it up would fail.
PlaceFacts facts(std::optional<QString> subLocality, std::optional<QString> locality,
                 std::optional<QTimeZone> zone = std::nullopt)
{
    return PlaceFacts{std::move(subLocality), std::move(locality), QStringLiteral("10 Downing St"),
                      std::move(zone)};
}

} // namespace

TEST(PlaceBook, KeysRoundToThreeDecimalsHalvesAwayFromZero)
{
    // Trailing zeros go but one decimal stays: 51.50049 rounds to 51.500 and is written 51.5, and
    // 10 is written 10.0. 1.0625 is exact in binary and so a true half, which rounds to 1.063, and
    // its negative to -1.063. The sign survives rounding to zero, so "-0.0" and "0.0" are
    // different keys.
    const struct {
        double lat;
        double lon;
        const char *key;
    } cases[] = {
        {51.50135, -0.14189, "51.501,-0.142"},
        {51.50049, -0.12351, "51.5,-0.124"},
        {10, 20, "10.0,20.0"},
        {1.0625, -1.0625, "1.063,-1.063"},
        {-0.0001, 0.0001, "-0.0,0.0"},
        {90, -180, "90.0,-180.0"},
        {0.00001, 123456.7891, "0.0,123456.789"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(PlaceBook::key(c.lat, c.lon), QString::fromLatin1(c.key));
    }
}

TEST(PlaceBook, RenamesTrimsAndRemoves)
{
    PlaceBook book;
    book.rename(51.50135, -0.14189, QStringLiteral("  Home \n"));
    EXPECT_EQ(book.names,
              (QMap<QString, QString>{{QStringLiteral("51.501,-0.142"), QStringLiteral("Home")}}));
    EXPECT_EQ(book.name(51.5013, -0.1421), QStringLiteral("Home")); // same key
    // 51.5 rounds to itself and not to 51.501, so this is another key with no name.
    EXPECT_EQ(book.name(51.5, -0.142), std::nullopt);

    book.rename(51.50135, -0.14189, QString(60, QLatin1Char('x')));
    // The second rename replaces "Home" under the same key, and its 60 characters are cut to 40.
    EXPECT_EQ(book.name(51.50135, -0.14189)->size(), 40);
    // A name that is blank once trimmed removes the entry instead of storing an empty one.
    book.rename(51.50135, -0.14189, QStringLiteral(" \n\t"));
    EXPECT_TRUE(book.names.isEmpty());
    book.rename(1, 1, QString()); // nothing to remove is no error
    EXPECT_TRUE(book.names.isEmpty());
}

TEST(PlaceBook, JsonForm)
{
    PlaceBook book;
    book.rename(10, 20, QStringLiteral("Home"));
    const QByteArray json = Wire::encode(book);
    EXPECT_EQ(json, QByteArray(R"({"names":{"10.0,20.0":"Home"}})"));
    EXPECT_EQ(Wire::decode<PlaceBook>(json), book);
    EXPECT_EQ(Wire::decode<PlaceBook>(R"({"names":{}})"), PlaceBook{});
    // An empty names object is a valid empty book, but leaving the field out is an error.
    EXPECT_THROW(Wire::decode<PlaceBook>("{}"), WireDecodingError);
    EXPECT_THROW(Wire::decode<PlaceBook>(R"({"names":{"1.0,2.0":3}})"), WireDecodingError);
}

TEST(LocationLogic, UsableFixes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits themselves are still usable: 3000 for accuracy, 90 and -180 for the corners. NaN
    // is treated in two ways: as a coordinate it makes the fix unusable, as an accuracy it does
    // not, just as a missing accuracy does not.
    const struct {
        const char *name;
        LocationFix fix;
        bool usable;
    } cases[] = {
        {"accuracy 3000", fix(1, 1, 3000), true},
        {"accuracy 3000.5", fix(1, 1, 3000.5), false},
        {"no accuracy", fix(1, 1), true},
        {"corners", fix(90, -180), true},
        {"latitude too far", fix(90.0001, 0), false},
        {"longitude too far", fix(0, 180.5), false},
        {"not a number", fix(nan, 0), false},
        {"accuracy not a number", fix(0, 0, nan), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocationLogic::isUsable(c.fix), c.usable);
    }
}

TEST(LocationLogic, MovesAreMoreThan150Metres)
{
    // A degree of latitude is about 111.2 km, so 0.0013 degrees is 144.6 m and 0.0014 is 155.7 m,
    // one on each side of the limit.
    EXPECT_NEAR(LocationLogic::distance(0, 0, 0.0013, 0), 144.6, 0.1);
    EXPECT_NEAR(LocationLogic::distance(0, 0, 0.0014, 0), 155.7, 0.1);
    EXPECT_FALSE(LocationLogic::hasMoved(fix(51.5, -0.1), fix(51.5013, -0.1)));
    EXPECT_TRUE(LocationLogic::hasMoved(fix(51.5, -0.1), fix(51.5014, -0.1)));
    EXPECT_FALSE(LocationLogic::hasMoved(fix(51.5, -0.1), fix(51.5, -0.1)));
    // 150 m exactly is no move.
    const double exactly = 150.0 / 12742000.0 * 2 * 180 / 3.14159265358979323846;
    // The value above turns 150 m into degrees of latitude on a sphere of radius 6371000 m. The
    // factor brings it down to about 149.99985 m, so that rounding in the distance formula cannot
    // tip it over the limit.
    EXPECT_FALSE(LocationLogic::hasMoved(fix(0, 0), fix(exactly * 0.999999, 0)));
}

TEST(LocationLogic, Labels)
{
    PlaceBook book;
    book.rename(51.50135, -0.14189, QStringLiteral("Home"));
    const QString fifty(50, QChar(u'L'));
    // The loop uses one longitude throughout, so the latitude decides: 51.50135 hits the book
    // entry and 40 misses it. Names from the facts are put in lower case, while "Home" stays as
    // written. A locality that is present but empty still wins over the sub-locality "Soho", and
    // so ends as "somewhere".
    const struct {
        const char *name;
        std::optional<PlaceFacts> facts;
        double lat;
        const char *label;
    } cases[] = {
        {"book wins", facts(QStringLiteral("Soho"), QStringLiteral("London")), 51.50135, "Home"},
        {"locality", facts(QStringLiteral("Soho"), QStringLiteral("London")), 40, "london"},
        {"sub-locality", facts(QStringLiteral("Soho"), std::nullopt), 40, "soho"},
        {"empty locality counts", facts(QStringLiteral("Soho"), QString()), 40, "somewhere"},
        {"no facts", std::nullopt, 40, "somewhere"},
        {"neither", facts(std::nullopt, std::nullopt), 40, "somewhere"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocationLogic::label(c.facts, book, c.lat, -0.14189), QString::fromUtf8(c.label));
    }
    // 50 capitals come back as 40 small letters: the label is both lower-cased and cut.
    EXPECT_EQ(LocationLogic::label(facts(std::nullopt, fifty), book, 0, 0), QString(40, QChar(u'l')));
}

TEST(LocationLogic, HereIsCoarsenedAndNamed)
{
    PlaceBook book;
    const QTimeZone paris("Europe/Paris");
    // 1.0625 gives different results at the two precisions: 1.06 for neighbourhood and 1.063 for
    // block. The fix's own time, 500, becomes since, and the 900 passed to the call becomes
    // sampledAt.
    const LocationFix anchor = fix(1.0625, -1.0625, 20, 500);

    const Here neighbourhood =
        LocationLogic::here(anchor, facts(QStringLiteral("Soho"), QStringLiteral("London"), paris), book,
                            HerePrecision::neighbourhood, Date{900});
    EXPECT_EQ(neighbourhood.lat, 1.06);
    EXPECT_EQ(neighbourhood.lon, -1.06);
    EXPECT_EQ(neighbourhood.label, QStringLiteral("london"));
    EXPECT_EQ(neighbourhood.city, QStringLiteral("london"));
    EXPECT_EQ(neighbourhood.tz, QStringLiteral("Europe/Paris"));
    EXPECT_EQ(neighbourhood.precision, HerePrecision::neighbourhood);
    EXPECT_EQ(neighbourhood.since, Date{500});
    EXPECT_EQ(neighbourhood.sampledAt, Date{900});
    EXPECT_EQ(neighbourhood.weather, std::nullopt);

    const Here block = LocationLogic::here(anchor, facts(QStringLiteral("Soho"), std::nullopt), book,
                                           HerePrecision::block, Date{900});
    EXPECT_EQ(block.lat, 1.063);
    EXPECT_EQ(block.lon, -1.063);
    EXPECT_EQ(block.label, QStringLiteral("soho"));
    // The label falls back to the sub-locality, but the city does not: without a locality it stays
    // unset.
    EXPECT_EQ(block.city, std::nullopt);
    // These facts carry no time zone, so the system's zone is used.
    EXPECT_EQ(block.tz, QString::fromUtf8(QTimeZone::systemTimeZoneId()));

    // The book is looked up at 3 decimals whatever the precision, and a long
    // name is cut when the record is made.
    book.names.insert(PlaceBook::key(1.0625, -1.0625), QString(45, QChar(u'H')));
    // The 45-character name was put straight into the map, past the cut that rename makes, so it
    // is here() that has to shorten it to 40.
    const Here named =
        LocationLogic::here(anchor, std::nullopt, book, HerePrecision::neighbourhood, Date{900});
    EXPECT_EQ(named.label, QString(40, QChar(u'H')));
    EXPECT_EQ(named.city, std::nullopt);
}
