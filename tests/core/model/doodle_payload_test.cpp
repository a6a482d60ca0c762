/*
 * Checks how ink strokes become flat lists of whole numbers and come back, and how a doodle wraps
 * strokes with a size and an optional target. Coordinates are rounded to quarters, and each point
 * is written as its step from the one before, so the reader rebuilds them with running sums. The
 * first write may lose precision. Values that cannot be represented throw, with one error type for
 * writing and another for reading.
 */
#include "core/model/doodle_payload.h"
#include "core/model/wire.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillet;

namespace {

QJsonArray stepsOf(const InkStroke &stroke)
{
    return stroke.toJson().value(QLatin1StringView("p")).toArray();
}

InkStroke readStroke(const QByteArray &json)
{
    return InkStroke::fromJson(Wire::parse(json));
}

} // namespace

TEST(InkStroke, PointsAreQuarterPointSteps)
{
    // In quarters the points are (0, 0), (5.2, -0.4) and (5.5, 8), rounded to (0, 0), (5, 0) and
    // (6, 8). The steps are then 5, 0 and 1, 8. Rounding comes before subtracting, so errors do
    // not add up along the stroke.
    const InkStroke stroke{"marker", 3, {{0, 0}, {1.3, -0.1}, {1.375, 2}}};
    EXPECT_EQ(stepsOf(stroke), (QJsonArray{0, 0, 5, 0, 1, 8}));
    const InkStroke back = readStroke(Wire::encode(stroke));
    EXPECT_EQ(back.points, (std::vector<QPointF>{{0, 0}, {1.25, 0}, {1.5, 2}}));
    // quantized() gives in memory what a reader will get, so that is the value to compare with
    // after a trip, not the original stroke.
    EXPECT_EQ(back, stroke.quantized());
    EXPECT_NE(back, stroke);
}

TEST(InkStroke, HalvesRoundAwayFromZero)
{
    // Four times the first four coordinates lies exactly between two whole numbers: -0.125 gives
    // -0.5, which becomes -1 and reads back as -0.25.
    const struct {
        double coordinate;
        qint64 quarters;
        double readBack;
    } cases[] = {{-0.125, -1, -0.25}, {0.125, 1, 0.25}, {0.375, 2, 0.5}, {-0.375, -2, -0.5}, {0.1, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.coordinate);
        const InkStroke stroke{"c", 1, {{c.coordinate, 0}}};
        EXPECT_EQ(stepsOf(stroke), (QJsonArray{c.quarters, 0}));
        EXPECT_EQ(readStroke(Wire::encode(stroke)).points.at(0).x(), c.readBack);
    }
}

TEST(InkStroke, PointListsMustComeInPairs)
{
    EXPECT_EQ(readStroke(R"({"c":"x","s":2,"p":[4,8]})").points, (std::vector<QPointF>{{1, 2}}));
    // An empty list has an even length but is refused as well: a stroke needs at least one point.
    for (const char *p : {"[]", "[1]", "[1,2,3]"}) {
        SCOPED_TRACE(p);
        try {
            readStroke(QByteArray(R"({"c":"x","s":2,"p":)") + p + "}");
            ADD_FAILURE() << "read";
        } catch (const WireDecodingError &error) {
            EXPECT_EQ(error.description(), QStringLiteral("points come in pairs"));
            EXPECT_EQ(error.codingPath(), QStringLiteral("p"));
        }
    }
    // In turn: a step that is not whole, a missing "s", and a number where "c" needs text.
    for (const char *json : {R"({"c":"x","s":2,"p":[1.5,2]})", R"({"c":"x","p":[1,2]})", R"({"c":1,"s":2,"p":[1,2]})"})
        EXPECT_THROW(readStroke(json), WireDecodingError) << json;
}

TEST(InkStroke, OutOfRangeValuesFailInsteadOfOverflowing)
{
    // A peer's running sums that would leave 64 bits.
    EXPECT_THROW(readStroke(R"({"c":"x","s":1,"p":[9223372036854775807,0,1,0]})"), WireDecodingError);
    // The second y step would take the sum one below the smallest 64-bit value.
    EXPECT_THROW(readStroke(R"({"c":"x","s":1,"p":[0,-9223372036854775808,0,-1]})"), WireDecodingError);
    // Coordinates without a quarter-point form, and steps that overflow.
    const double big = 2e18; // × 4 fits 64 bits, the step from -big to big does not
    // 3e18 * 4 is 1.2e19, above the limit of about 9.22e18. NaN and infinity have no whole form,
    // and an empty stroke is refused on writing just as on reading.
    const std::vector<std::vector<QPointF>> unwritable = {
        {{std::nan(""), 0}},
        {{0, std::numeric_limits<double>::infinity()}},
        {{3e18, 0}},
        {{-big, 0}, {big, 0}},
        {},
    };
    for (const auto &points : unwritable)
        EXPECT_THROW(Wire::encode(InkStroke{"x", 1, points}), WireEncodingError);
    EXPECT_THROW(Wire::encode(InkStroke{"x", std::nan(""), {{0, 0}}}), WireEncodingError);
}

TEST(InkStroke, EqualityIsExact)
{
    const InkStroke a{"c", 2, {{1, 1}}};
    InkStroke b = a;
    // This is the smallest possible change to 1.0. QPointF's own comparison is approximate and
    // would call the two equal, so strokes cannot rely on it.
    b.points[0].setX(std::nextafter(1.0, 2.0));
    EXPECT_NE(a, b);
    InkStroke c = a;
    // -0.0 equals 0.0 although the bits differ, so the hash has to treat both alike.
    c.points[0].setX(-0.0);
    InkStroke d = a;
    d.points[0].setX(0.0);
    EXPECT_EQ(c, d);
    EXPECT_EQ(qHash(c, 4), qHash(d, 4));
}

TEST(DoodlePayload, TargetIsOptionalAndLowercase)
{
    // An absent key and a null both mean no target, and neither is written back. A target read in
    // capitals is written in lowercase.
    const struct {
        const char *json;
        std::optional<QString> on;
    } cases[] = {
        {R"({"w":10,"h":20,"strokes":[]})", std::nullopt},
        {R"({"w":10,"h":20,"strokes":[],"on":null})", std::nullopt},
        {R"({"w":10,"h":20,"strokes":[],"on":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})",
         QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const DoodlePayload doodle = DoodlePayload::fromJson(Wire::parse(c.json));
        EXPECT_EQ(doodle.size(), QSizeF(10, 20));
        const QJsonObject written = doodle.toJson();
        EXPECT_EQ(written.contains(QLatin1StringView("on")), c.on.has_value());
        if (c.on) {
            EXPECT_EQ(written.value(QLatin1StringView("on")).toString(), *c.on);
        }
        EXPECT_EQ(DoodlePayload::fromJson(Wire::parse(Wire::encode(doodle))), doodle);
    }
    try {
        DoodlePayload::fromJson(Wire::parse(R"({"w":1,"h":1,"strokes":[],"on":"nope"})"));
        FAIL();
    } catch (const WireDecodingError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Not a UUID: nope"));
    }
}
