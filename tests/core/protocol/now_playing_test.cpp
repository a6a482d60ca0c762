/*
 * Checks how a music sample taken at one moment is carried forward to another: the position, the
 * share of the track played and the angle of a turning disk. The position advances only while
 * playing and is capped by a positive duration; the angle follows the uncapped, unrounded
 * position. Further cases cover extreme numbers, JSON in both directions and text comparison.
 */
#include "core/model/wire.h"
#include "core/protocol/now_playing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillet;

namespace {

// The progress belongs to the instant sampledAt, and every extrapolation counts from there. The
// artwork is left unset, so tests that need it add it.
NowPlaying sample(bool isPlaying, qint64 progressMs, qint64 durationMs)
{
    NowPlaying np;
    np.isPlaying = isPlaying;
    np.progressMs = progressMs;
    np.sampledAt = Date{1'700'000'000};
    np.durationMs = durationMs;
    np.title = QStringLiteral("Song");
    np.artist = QStringLiteral("Band");
    np.source = MusicSource::appleMusic;
    return np;
}

// One sample with the results expected secondsAfter its own sampledAt. The angle is in degrees and
// may pass a full turn or be negative; wrapped is the same angle brought into 0 up to, but not
// including, 360.
struct Extrapolation {
    const char *what;
    NowPlaying sample;
    double secondsAfter;
    qint64 progress;
    double fraction;
    double angle;
    double wrapped;
};

} // namespace

// The disk turns 30 degrees per second, a turn every 12 s: 42 s gives 1260, and less three turns
// that is 180. In the capped row the angle uses the full 1010 s, so 30 300 less 84 turns leaves
// 60. In the last row 1001.5 ms is cut to 1001, while the angle keeps the half millisecond and
// gives 30.045.
TEST(NowPlaying, Extrapolation)
{
    const Extrapolation cases[] = {
        {"paused stands still", sample(false, 42'000, 200'000), 500, 42'000, 0.21, 1260, 180},
        {"playing moves on", sample(true, 10'000, 200'000), 5, 15'000, 0.075, 450, 90},
        {"capped at the end, angle not", sample(true, 10'000, 200'000), 1000, 200'000, 1, 30'300, 60},
        {"before the sample", sample(true, 10'000, 200'000), -30, 10'000, 0.05, 300, 300},
        {"no duration: no cap, no fraction", sample(true, 10'000, 0), 1000, 1'010'000, 0, 30'300, 60},
        {"negative duration is none", sample(true, 10'000, -5), 1, 11'000, 0, 330, 330},
        {"negative progress", sample(false, -1'000, 200'000), 10, -1'000, 0, -30, 330},
        {"truncates toward zero", sample(true, 1'000, 0), 0.0015, 1'001, 0, 30.045, 30.045},
    };
    for (const Extrapolation &c : cases) {
        SCOPED_TRACE(c.what);
        const Date at = c.sample.sampledAt.addingSeconds(c.secondsAfter);
        EXPECT_EQ(c.sample.progressMsAt(at), c.progress);
        EXPECT_DOUBLE_EQ(c.sample.fractionComplete(at), c.fraction);
        // Dates near 1.7e9 seconds are about 2.4e-7 s apart as doubles, or some 7e-6 degrees of
        // turn, so the tolerance has to be wider than that.
        EXPECT_NEAR(c.sample.diskAngle(at), c.angle, 1e-4);
        const double wrapped = c.sample.normalizedDiskAngle(at);
        EXPECT_NEAR(wrapped, c.wrapped, 1e-4);
        EXPECT_GE(wrapped, 0);
        EXPECT_LT(wrapped, 360);
    }
}

TEST(NowPlaying, WrappedAngleStaysBelowAFullTurn)
{
    // -1 ms of progress and just under 1 ms of play leave an angle a hair
    // below zero, and that plus 360 rounds to 360 itself.
    NowPlaying np = sample(true, -1, 0);
    // Close to zero a double can hold this tiny part of a millisecond; at the helper's usual date
    // it would be rounded away.
    np.sampledAt = Date{0};
    const Date at{0.000999999999999999};
    // These two checks make sure the setup really lands just below zero. Otherwise the next line
    // could pass without meeting the rounding case.
    ASSERT_LT(np.diskAngle(at), 0);
    ASSERT_GT(np.diskAngle(at), -1e-12);
    EXPECT_EQ(np.normalizedDiskAngle(at), 0);
    np.progressMs = -12'000; // exactly one turn back
    EXPECT_EQ(np.normalizedDiskAngle(np.sampledAt), 0);
    // The remainder of -360 by 360 is negative zero, which compares equal to 0, so the sign bit
    // needs its own check.
    EXPECT_FALSE(std::signbit(np.normalizedDiskAngle(np.sampledAt)));
}

TEST(NowPlaying, ExtremePositionsSaturateInsteadOfOverflowing)
{
    NowPlaying np = sample(true, std::numeric_limits<qint64>::max(), 0);
    // The 1e12 s add 1e15 ms to a position already at the top of the range, and a zero duration
    // sets no cap, so the sum itself must stop at the limit.
    EXPECT_EQ(np.progressMsAt(np.sampledAt.addingSeconds(1e12)), std::numeric_limits<qint64>::max());
    np.progressMs = std::numeric_limits<qint64>::min();
    np.isPlaying = false;
    EXPECT_EQ(np.progressMsAt(np.sampledAt), std::numeric_limits<qint64>::min());
    np.isPlaying = true;
    // Converting NaN to an integer is undefined in C++, so it has to be caught first; the result
    // equals the stored position.
    EXPECT_EQ(np.progressMsAt(Date{std::numeric_limits<double>::quiet_NaN()}),
              std::numeric_limits<qint64>::min());
}

TEST(NowPlaying, JsonRoundTrip)
{
    NowPlaying np = sample(true, 61'000, 180'000);
    const QByteArray withoutArt = Wire::encode(np);
    EXPECT_FALSE(withoutArt.contains("artworkURL"));
    EXPECT_EQ(Wire::decode<NowPlaying>(withoutArt), np);

    np.artworkURL = QUrl(QStringLiteral("https://art.example/cover/1.jpg?size=600"));
    const QByteArray withArt = Wire::encode(np);
    // The match is on exact bytes: slashes are written unescaped and the query is kept.
    EXPECT_TRUE(withArt.contains(R"("artworkURL":"https://art.example/cover/1.jpg?size=600")"));
    const NowPlaying back = Wire::decode<NowPlaying>(withArt);
    EXPECT_EQ(back, np);
    EXPECT_EQ(qHash(back, 9), qHash(np, 9));
}

TEST(NowPlaying, MalformedSamplesFailToRead)
{
    // The fragment has no braces and no source, so rows can vary the source and artwork around it.
    // The last two rows are spelled out because they change a field inside it: a progress that is
    // not whole and a null title.
    const char *base =
        R"("isPlaying":true,"progressMs":1,"sampledAt":1,"durationMs":2,"title":"t","artist":"a")";
    const QByteArray cases[] = {
        QByteArray("{") + base + R"(,"source":"winamp"})",
        QByteArray("{") + base + R"(,"source":"spotify","artworkURL":"http://a b"})",
        QByteArray("{") + base + R"(,"source":"spotify","artworkURL":""})",
        QByteArray("{") + base + R"(,"source":"spotify","artworkURL":7})",
        QByteArray("{") + base + "}",
        QByteArray(
            R"({"isPlaying":true,"progressMs":1.5,"sampledAt":1,"durationMs":2,"title":"t","artist":"a","source":"spotify"})"),
        QByteArray(
            R"({"isPlaying":true,"progressMs":1,"sampledAt":1,"durationMs":2,"title":null,"artist":"a","source":"spotify"})"),
    };
    for (const QByteArray &json : cases) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_THROW(Wire::decode<NowPlaying>(json), WireDecodingError);
    }
    // The same fragment now decodes, which shows that the rows above failed for their own defect.
    // Null artwork means none, whereas an empty string is refused.
    const NowPlaying nullArt =
        Wire::decode<NowPlaying>(QByteArray("{") + base + R"(,"source":"spotify","artworkURL":null})");
    EXPECT_EQ(nullArt.artworkURL, std::nullopt);
}

TEST(NowPlaying, TextComparesUnderCanonicalEquivalence)
{
    NowPlaying composed = sample(true, 0, 0);
    composed.title = QStringLiteral("Caf\u00e9");
    NowPlaying decomposed = composed;
    decomposed.title = QStringLiteral("Cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed, 2), qHash(decomposed, 2));
    // The titles were just found equal, so the source alone makes the difference here.
    decomposed.source = MusicSource::spotify;
    EXPECT_NE(composed, decomposed);
}
