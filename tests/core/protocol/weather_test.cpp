/*
 * Pins how a weather record is classified, written, read, aged and converted between temperature
 * units. Records are filled in by hand or come from literal JSON, go through toJson or
 * Wire::encode and Wire::decode, and are then compared by value. The sky is never stored: it is
 * derived on demand from the code and the day flag. The tests share no state, so they can run in
 * any order.
 */
#include "core/model/wire.h"
#include "core/protocol/weather.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillet;

TEST(Sky, TableOfCodes)
{
    struct Case {
        qint64 code;
        bool isDay;
        Sky sky;
    };
    // Gaps between listed codes guard against range checks: 71, 73 and 75 are snow but 72 is rain,
    // and 95, 96 and 99 are storm but 97 is rain. The day flag turns clear into night for 0 and 1,
    // while 2 stays cloud either way. The low 32 bits of 1LL << 40 are zero, so narrowing the code
    // to an int would give clear instead of rain.
    const Case cases[] = {
        {0, true, Sky::clear},   {1, true, Sky::clear},  {0, false, Sky::night},       {1, false, Sky::night},
        {2, true, Sky::cloud},   {2, false, Sky::cloud}, {3, false, Sky::cloud},       {45, true, Sky::fog},
        {48, false, Sky::fog},   {71, true, Sky::snow},  {73, true, Sky::snow},        {75, true, Sky::snow},
        {77, true, Sky::snow},   {85, true, Sky::snow},  {86, false, Sky::snow},       {95, true, Sky::storm},
        {96, false, Sky::storm}, {99, true, Sky::storm}, {97, true, Sky::rain},        {4, true, Sky::rain},
        {51, true, Sky::rain},   {67, true, Sky::rain},  {72, true, Sky::rain},        {80, false, Sky::rain},
        {100, true, Sky::rain},  {-1, true, Sky::rain},  {1LL << 40, true, Sky::rain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(skyFor(c.code, c.isDay), c.sky);
        // The member must agree with the free function for the same two inputs.
        Weather weather;
        weather.code = c.code;
        weather.isDay = c.isDay;
        EXPECT_EQ(weather.sky(), c.sky);
    }
}

TEST(Sky, RawValues)
{
    QStringList raw;
    for (Sky sky : allCases<Sky>())
        raw << toString(sky);
    // Pins the order of allCases as well as the spelling.
    EXPECT_EQ(raw, QStringList({"clear", "cloud", "rain", "night", "fog", "snow", "storm"}));
    EXPECT_EQ(fromString<Sky>(u"storm"), Sky::storm);
    // Matching is case sensitive, and an unknown spelling gives no value rather than a default
    // sky.
    EXPECT_EQ(fromString<Sky>(u"Clear"), std::nullopt);
}

TEST(Weather, MinimalRecordWritesOnlyItsFourKeysAndReadsBackEqual)
{
    Weather weather;
    weather.tempC = 21.5;
    weather.code = 3;
    weather.isDay = false;
    weather.sampledAt = Date{1'700'000'000.123};
    const QJsonObject json = weather.toJson();
    // QJsonObject keeps its keys sorted, so this list is alphabetical.
    EXPECT_EQ(json.keys(), QStringList({"code", "isDay", "sampledAt", "tempC"}));
    // Seconds become whole milliseconds: 1700000000.123 is written as 1700000000123, and reading
    // must restore an equal Date.
    EXPECT_EQ(json.value(QStringLiteral("sampledAt")).toInteger(), 1'700'000'000'123LL);
    EXPECT_EQ(Wire::decode<Weather>(Wire::encode(weather)), weather);
}

TEST(Weather, EveryOptionalFieldTravels)
{
    // The values are positional, so reordering the members of Weather changes what this sets.
    Weather weather{
        4.0, -1.5, 71, true, 6.0, -2.0, 80.0, 50.0, 10.0, 2400.0, 270.0, 18.5, Date{1'700'000'000}};
    EXPECT_EQ(weather.toJson().size(), 13);
    const Weather back = Wire::decode<Weather>(Wire::encode(weather));
    EXPECT_EQ(back, weather);
    // Equal records must hash equally under the same seed.
    EXPECT_EQ(qHash(back, 3), qHash(weather, 3));
    Weather other = weather;
    other.windKmh = std::nullopt;
    EXPECT_NE(other, weather);
}

TEST(Weather, NullReadsAsAbsentAndIsNotWrittenBack)
{
    const Weather weather = Wire::decode<Weather>(
        R"({"tempC":10,"feelsC":null,"code":0,"isDay":true,"sampledAt":1000,"extra":"ignored"})");
    EXPECT_EQ(weather.feelsC, std::nullopt);
    EXPECT_FALSE(weather.toJson().contains(QStringLiteral("feelsC")));
}

TEST(Weather, MalformedRecordsFailToRead)
{
    // Each object here breaks one rule of an otherwise valid record, so a missing throw points at
    // that rule; the last case is not an object at all.
    const char *cases[] = {
        R"({"code":0,"isDay":true,"sampledAt":1000})",                         // no tempC
        R"({"tempC":null,"code":0,"isDay":true,"sampledAt":1000})",            // null tempC
        R"({"tempC":"10","code":0,"isDay":true,"sampledAt":1000})",            // text for a number
        R"({"tempC":10,"code":1.5,"isDay":true,"sampledAt":1000})",            // fraction for the code
        R"({"tempC":10,"code":0,"isDay":1,"sampledAt":1000})",                 // number for a flag
        R"({"tempC":10,"code":0,"isDay":true,"sampledAt":1000.5})",            // fraction of a millisecond
        R"({"tempC":10,"code":0,"isDay":true,"sampledAt":1000,"hiC":"warm"})", // bad optional
        R"([1,2])",
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(Wire::decode<Weather>(json), WireDecodingError);
    }
}

TEST(Weather, NonFiniteNumbersAreRefusedWhenWriting)
{
    Weather weather;
    // JSON has no form for infinity, so encoding must throw even though the field is optional.
    weather.feelsC = std::numeric_limits<double>::infinity();
    EXPECT_THROW(Wire::encode(weather), WireEncodingError);
}

TEST(Weather, StaleOnlyStrictlyAfterThreeHours)
{
    Weather weather;
    weather.sampledAt = Date{1'000'000};
    // Three hours are 10,800 s: exactly that age is still fresh, one millisecond more is stale. A
    // negative age, as in the last check, counts as fresh.
    EXPECT_FALSE(weather.isStale(Date{1'000'000 + 10'800.0}));
    EXPECT_TRUE(weather.isStale(Date{1'000'000 + 10'800.001}));
    EXPECT_FALSE(weather.isStale(Date{999'000})); // sampled after t
}

TEST(Weather, TemperatureUnits)
{
    // 21.5 * 9 / 5 + 32 is 70.7, which binary cannot hold exactly, hence the tolerant comparison;
    // -40 and 0 convert exactly.
    EXPECT_DOUBLE_EQ(Weather::convert(21.5, TemperatureUnit::fahrenheit), 70.7);
    EXPECT_EQ(Weather::convert(-40, TemperatureUnit::fahrenheit), -40);
    EXPECT_EQ(Weather::convert(0, TemperatureUnit::fahrenheit), 32);
    Weather weather;
    weather.tempC = 0.1 + 0.2; // not a round number: must come back bit for bit
    EXPECT_EQ(weather.temperature(TemperatureUnit::celsius), 0.1 + 0.2);
    // Compared exactly, so the order of operations matters: dividing before multiplying could
    // change the last bit.
    EXPECT_EQ(weather.temperature(TemperatureUnit::fahrenheit), (0.1 + 0.2) * 9 / 5 + 32);
}
