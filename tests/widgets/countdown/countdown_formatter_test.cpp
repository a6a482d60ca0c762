/*
 * Checks how a target and a current date become day, hour, minute and second counts, a text and
 * two flags. A table covers the ordinary range, and two further tests take the edges: arrival, and
 * targets too distant for a 64-bit count of seconds. Both dates are passed in, so no result
 * depends on the real clock.
 */
#include "widgets/countdown/countdown_formatter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillet;

namespace {

const Date now = Date::fromSeconds(1'700'000'000.25);

struct TextCase {
    double left;
    const char *text;
    qint64 total;
    bool warm;
    bool finalStretch;
};

} // namespace

TEST(CountdownFormatter, TextsAndThresholdsByTimeLeft)
{
    // Fractions are cut, not rounded: 10.999 counts as 10 and is in the final stretch, 11.0 is
    // not. Warm stops at 172800 (48 hours). A total of 0 can mean two things: with 0.4 left both
    // flags are on, at 0 or below both are off.
    const std::vector<TextCase> cases = {
        {0, "she's here \u2665", 0, false, false},
        {-30, "she's here \u2665", 0, false, false},
        {0.4, "0d 00h 00m 00s", 0, true, true},
        {5.9, "0d 00h 00m 05s", 5, true, true},
        {10.999, "0d 00h 00m 10s", 10, true, true},
        {11.0, "0d 00h 00m 11s", 11, true, false},
        {86399, "0d 23h 59m 59s", 86399, true, false},
        {93784, "1d 02h 03m 04s", 93784, true, false},
        {172799.9, "1d 23h 59m 59s", 172799, true, false},
        {172800, "2d 00h 00m 00s", 172800, false, false},
        {400 * 86400.0, "400d 00h 00m 00s", 400 * 86400, false, false},
        {123 * 86400.0 + 10 * 3600 + 59, "123d 10h 00m 59s", 123 * 86400 + 10 * 3600 + 59, false, false},
    };
    for (const TextCase &c : cases) {
        const Date target = now.addingSeconds(c.left);
        const CountdownParts parts = CountdownFormatter::parts(target, now);
        EXPECT_EQ(CountdownFormatter::text(target, now), QString::fromUtf8(c.text)) << c.left;
        EXPECT_EQ(CountdownFormatter::text(parts), CountdownFormatter::text(target, now)) << c.left;
        EXPECT_EQ(parts.totalSeconds, c.total) << c.left;
        // The parts must add up again: 1d 02h 03m 04s is 86400 + 7200 + 180 + 4 = 93784.
        EXPECT_EQ(parts.days * 86400 + parts.hours * 3600 + parts.minutes * 60 + parts.seconds, c.total);
        EXPECT_EQ(CountdownFormatter::isWarm(parts), c.warm) << c.left;
        EXPECT_EQ(CountdownFormatter::isFinalStretch(parts), c.finalStretch) << c.left;
    }
}

TEST(CountdownFormatter, ArrivedMeansAllCountsZero)
{
    const CountdownParts arrived = CountdownFormatter::parts(now, now);
    EXPECT_EQ(arrived, (CountdownParts{0, 0, 0, 0, 0, true}));
    // Eleven ASCII characters plus three UTF-8 bytes for the heart.
    EXPECT_EQ(CountdownFormatter::arrivedText().toUtf8().size(), 14);
    // Not a number counts as arrived; 0.4 s left does not.
    EXPECT_TRUE(CountdownFormatter::parts(Date::fromSeconds(std::nan("")), now).hasArrived);
    EXPECT_FALSE(CountdownFormatter::parts(now.addingSeconds(0.4), now).hasArrived);
}

TEST(CountdownFormatter, AbsurdTargetsSaturateInsteadOfOverflowing)
{
    const qint64 most = std::numeric_limits<qint64>::max();
    for (double target : {1e300, std::numeric_limits<double>::infinity(), 9.3e18}) {
        const CountdownParts parts = CountdownFormatter::parts(Date::fromSeconds(target), now);
        EXPECT_FALSE(parts.hasArrived);
        EXPECT_EQ(parts.totalSeconds, most) << target;
        EXPECT_EQ(parts.days, most / 86400);
        EXPECT_EQ(parts.seconds, most % 60);
    }
    // The farthest date a board can carry still counts exactly.
    const double farthest = double(most / 1000);
    // Doubles above 2^53 step by 2, so the odd 9223372036854775 is rounded in farthest; the
    // expected count is therefore cast back from the double.
    EXPECT_EQ(CountdownFormatter::parts(Date::fromSeconds(farthest), Date::fromSeconds(0)).totalSeconds,
              qint64(farthest));
}
