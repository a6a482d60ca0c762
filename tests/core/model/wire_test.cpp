/*
 * Checks the layer that the models use to read and write JSON: dates as whole milliseconds,
 * numbers, ids, compact output and errors that name the faulty key. Reading goes from the parser
 * to a WireObject, whose typed readers either return a value or throw a decoding error with the
 * path so far. Writing refuses values that JSON cannot hold instead of changing them. Both
 * directions guard the limits of 64-bit integers.
 */
#include "core/model/wire.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillet;

namespace {

// Expects an object at the top level; the paths in later errors start from there.
WireObject objectOf(const char *json)
{
    return Wire::parse(QByteArray(json)).toObject();
}

// Runs fn and hands back the decoding error it throws, so that a test can look at its kind and
// path. Exceptions of other types pass through and fail the test.
template <class Fn>
WireDecodingError decodingErrorOf(Fn &&fn)
{
    try {
        fn();
    } catch (const WireDecodingError &error) {
        return error;
    }
    // FAIL cannot be used here because it returns without a value. The failure is recorded and the
    // caller still gets an error to look at.
    ADD_FAILURE() << "no decoding error";
    return WireDecodingError(WireDecodingError::Kind::dataCorrupted, {}, {});
}

} // namespace

TEST(Wire, DatesAreWrittenAsRoundedMilliseconds)
{
    // Halves round away from zero: 0.0025 seconds is 2.5 milliseconds and becomes 3, and -0.0025
    // becomes -3. The last two rows do the same at the size of a present-day time.
    const struct {
        double seconds;
        qint64 ms;
    } cases[] = {
        {0.0025, 3}, {-0.0025, -3}, {0.1234, 123}, {0.123, 123}, {-0.1234, -123}, {0, 0},
        {1767225600.0004, 1767225600000}, {1767225600.0005, 1767225600001},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Wire::milliseconds(Date{c.seconds}), c.ms);
        EXPECT_EQ(Wire::date(Date{c.seconds}).toInteger(), c.ms);
    }
}

TEST(Wire, MillisecondsReadBackAsTheSameDate)
{
    const Date date = Wire::dateFromMilliseconds(123);
    // The comparison is exact: 123 / 1000 gives the same double as the literal 0.123.
    EXPECT_EQ(date.secondsSince1970, 0.123);
    EXPECT_EQ(Wire::milliseconds(date), 123);
    EXPECT_EQ(objectOf(R"({"d":123})").date(QLatin1StringView("d")), date);
    // A stamped time survives the trip; a sub-millisecond one does not.
    const Date fine{1700000000.1234567};
    // The result is a date that the wire can carry without loss, so a time stamped this way equals
    // its copy on the other side.
    const Date stamped = Wire::truncatedToMilliseconds(fine);
    EXPECT_NE(stamped, fine);
    EXPECT_EQ(Wire::dateFromMilliseconds(Wire::milliseconds(stamped)), stamped);
    // It rounds like the writer and does not cut off: 2.5 milliseconds becomes 3, not 2.
    EXPECT_EQ(Wire::truncatedToMilliseconds(Date{0.0025}), Wire::dateFromMilliseconds(3));
}

TEST(Wire, DatesWithoutAWholeMillisecondFormAreRefused)
{
    // 9.3e15 seconds is 9.3e18 milliseconds, just above the 64-bit limit of about 9.22e18. The
    // check therefore has to come after the multiplication and before the cast.
    const double cases[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 9.3e15, -9.3e15, 1e300};
    for (const double seconds : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_THROW(Wire::milliseconds(Date{seconds}), WireEncodingError);
        EXPECT_THROW(Wire::date(Date{seconds}), WireEncodingError);
    }
    // The largest count read from a peer is written back unchanged.
    const Date top = Wire::dateFromMilliseconds(std::numeric_limits<qint64>::min());
    // The smallest count is -2^63, a power of two that a double holds exactly, so it comes back
    // unchanged.
    EXPECT_EQ(Wire::milliseconds(top), std::numeric_limits<qint64>::min());
}

TEST(Wire, DateValuesThatAreNotWholeMillisecondsFailToRead)
{
    // The third value is one above the largest 64-bit integer. A missing key, a null and a wrong
    // type fail as well, and each error names the key.
    const char *cases[] = {R"({"d":1.5})", R"({"d":"123"})", R"({"d":9223372036854775808})",
                           R"({"d":-9300000000000000000})", R"({"d":true})", R"({"d":null})", R"({})"};
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        const WireDecodingError error = decodingErrorOf([&] { objectOf(json).date(QLatin1StringView("d")); });
        EXPECT_EQ(error.codingPath(), QStringLiteral("d"));
    }
    EXPECT_EQ(objectOf(R"({"d":9223372036854775807})").date(QLatin1StringView("d")),
              Wire::dateFromMilliseconds(std::numeric_limits<qint64>::max()));
}

TEST(Wire, OutputIsCompactWithPlainSlashes)
{
    QJsonObject object;
    object.insert(QLatin1StringView("url"), QStringLiteral("https://example.org/a/b"));
    // A whole double is written without a decimal point, so 290.0 appears as 290.
    object.insert(QLatin1StringView("n"), Wire::number(290.0));
    object.insert(QLatin1StringView("list"), QJsonArray{Wire::integer(1), Wire::number(0.5)});
    // The keys come out sorted although url was inserted first, and slashes are not escaped.
    EXPECT_EQ(Wire::serialize(object), QByteArray(R"({"list":[1,0.5],"n":290,"url":"https://example.org/a/b"})"));
}

TEST(Wire, NonFiniteNumbersAreRefused)
{
    // Qt's own writer would turn these values into null, so without the checks a number would be
    // lost with no error.
    for (const double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(Wire::number(value), WireEncodingError);
        // A tree built by hand is checked as a whole before anything is written.
        QJsonObject inner{{QStringLiteral("x"), QJsonValue(value)}};
        // The bad value sits in an object in a list in an object, and it was put there without
        // Wire::number, so only a walk through the whole tree finds it.
        QJsonObject outer{{QStringLiteral("deep"), QJsonArray{inner}}};
        EXPECT_THROW(Wire::serialize(outer), WireEncodingError);
        EXPECT_THROW(Wire::serialize(QJsonArray{QJsonValue(value)}), WireEncodingError);
    }
}

TEST(Wire, UuidTextMustBeTheThirtySixCharacterForm)
{
    const QString canonical = QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    // QUuid also reads the form in curly braces, so the shape of the text needs a check of its
    // own. The refused rows have braces, no hyphens, one character too few, a trailing space, a
    // wrong separator, a letter that is not hexadecimal and no text at all.
    const struct {
        const char *text;
        bool accepted;
    } cases[] = {
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
        {"6Ba7b810-9dAd-11d1-80b4-00c04FD430c8", true},
        {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", false},
        {"6ba7b8109dad11d180b400c04fd430c8", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8 ", false},
        {"6ba7b810_9dad-11d1-80b4-00c04fd430c8", false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430g8", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto uuid = Wire::parseUuid(QString::fromLatin1(c.text));
        ASSERT_EQ(uuid.has_value(), c.accepted);
        if (uuid) {
            // Whatever the case of the input, the text written is lowercase.
            EXPECT_EQ(Wire::uuidText(*uuid), canonical);
        }
    }
}

TEST(Wire, AnIdThatIsNotAUuidFailsWithItsText)
{
    // The inner object remembers the key it was reached by, hence item.id. The message repeats the
    // text unchanged, slash included.
    const WireDecodingError error =
        decodingErrorOf([] { objectOf(R"({"item":{"id":"not-a-uuid/x"}})").object(QLatin1StringView("item")).uuid(QLatin1StringView("id")); });
    EXPECT_EQ(error.kind(), WireDecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.description(), QStringLiteral("Not a UUID: not-a-uuid/x"));
    EXPECT_EQ(error.codingPath(), QStringLiteral("item.id"));
}

TEST(Wire, ReadersNameWhatWentWrong)
{
    using Kind = WireDecodingError::Kind;
    // The three kinds keep apart a key that is absent, one that holds null and one that holds the
    // wrong type.
    const struct {
        const char *json;
        Kind kind;
    } cases[] = {
        {R"({})", Kind::keyNotFound},
        {R"({"k":null})", Kind::valueNotFound},
        {R"({"k":5})", Kind::typeMismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const WireDecodingError error = decodingErrorOf([&] { objectOf(c.json).string(QLatin1StringView("k")); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.codingPath(), QStringLiteral("k"));
    }
    // The first element is valid and the second is not, so the path must carry the position within
    // the list: a[1].b.
    const WireDecodingError nested = decodingErrorOf([] {
        objectOf(R"({"a":[{"b":1},{"b":"x"}]})").array(QLatin1StringView("a"))[1].toObject().integer(QLatin1StringView("b"));
    });
    EXPECT_EQ(nested.codingPath(), QStringLiteral("a[1].b"));
    EXPECT_THROW(Wire::parse("{not json"), WireDecodingError);
}

TEST(Wire, IntegersAreWholeAndWithinSixtyFourBits)
{
    EXPECT_EQ(objectOf(R"({"z":-9223372036854775808})").integer(QLatin1StringView("z")),
              std::numeric_limits<qint64>::min());
    EXPECT_EQ(objectOf(R"({"z":0})").integer(QLatin1StringView("z")), 0);
    EXPECT_EQ(objectOf(R"({"z":1})").integer(QLatin1StringView("z")), 1);
    // 1e19 is whole but too large, and the other two have a fraction. None of them is rounded or
    // cut to fit.
    for (const char *json : {R"({"z":25.5})", R"({"z":1e19})", R"({"z":0.5})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(objectOf(json).integer(QLatin1StringView("z")), WireDecodingError);
    }
}

TEST(Wire, RoundingHelpersNeverCastOutOfRange)
{
    EXPECT_EQ(Wire::roundedInt64(2.5), 3);
    EXPECT_EQ(Wire::roundedInt64(-2.5), -3);
    // 2^63 is one above the largest value, and casting it would be undefined, so there is no
    // result. Its negative is exactly the smallest value and still fits.
    EXPECT_EQ(Wire::roundedInt64(9223372036854775808.0), std::nullopt);
    EXPECT_EQ(Wire::roundedInt64(-9223372036854775808.0), std::numeric_limits<qint64>::min());
    EXPECT_EQ(Wire::roundedInt64(std::nan("")), std::nullopt);
    // Unlike roundedInt64, this one takes only numbers that are already whole: 3.5 gives nothing,
    // not 4.
    EXPECT_EQ(Wire::exactInt64(3.0), 3);
    EXPECT_EQ(Wire::exactInt64(3.5), std::nullopt);
}
