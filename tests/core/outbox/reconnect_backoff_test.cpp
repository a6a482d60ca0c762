/*
 * Checks the waiting times between reconnect attempts: a first delay, multiplied by a factor for
 * each further attempt and limited by a cap. Delays can be asked for by attempt number, or drawn
 * one after another with nextDelay, which advances a counter that reset puts back. That counter
 * takes part in equality.
 */
#include "core/outbox/reconnect_backoff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillet;

namespace {

ReconnectBackoff standard()
{
    // First delay 1, factor 2, cap 60: attempt 5 gives 32, while attempt 6 would give 64 and is
    // held at 60.
    return ReconnectBackoff(1, 2, 60);
}

} // namespace

TEST(ReconnectBackoff, StandardScheduleDoublesUpToTheCap)
{
    EXPECT_EQ(standard().schedule(8), (std::vector<double>{1, 2, 4, 8, 16, 32, 60, 60}));
    EXPECT_TRUE(standard().schedule(0).empty());
    EXPECT_TRUE(standard().schedule(-4).empty());
}

TEST(ReconnectBackoff, DelayForEdgeAttempts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ReconnectBackoff backoff;
        qint64 attempt;
        double expected;
    } cases[] = {
        {standard(), -3, 1},                                  // below 0 counts as 0
        {ReconnectBackoff(5, 2, 2), 0, 2},                    // cap applies already at 0
        {standard(), 5000, 60},                               // the power overflows to infinity
        {standard(), std::numeric_limits<qint64>::max(), 60}, //
        {ReconnectBackoff(1, 2, nan), 3, 8},                  // a cap that is no number caps nothing
        {ReconnectBackoff(1, nan, 60), 2, 60},                // a delay that is no number gives the cap
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.backoff.delay(c.attempt), c.expected) << "attempt " << c.attempt;
}

TEST(ReconnectBackoff, NextDelayCountsAttemptsAndResetStartsOver)
{
    auto backoff = standard();
    EXPECT_EQ(backoff.nextDelay(), 1);
    EXPECT_EQ(backoff.nextDelay(), 2);
    EXPECT_EQ(backoff.nextDelay(), 4);
    EXPECT_EQ(backoff.attempt, 3);
    // The settings still match, but the counter is 3 against 0, and that alone makes the two
    // unequal.
    EXPECT_NE(backoff, standard());
    backoff.reset();
    EXPECT_EQ(backoff, standard());
    EXPECT_EQ(backoff.nextDelay(), 1);
}

TEST(ReconnectBackoff, HashAgreesWithEqualityForNegativeZero)
{
    // 0.0 and -0.0 compare equal although their bits differ, so a hash taken over the raw bits
    // would break the rule that equal values hash equally.
    const ReconnectBackoff a(0.0, 2, 60);
    const ReconnectBackoff b(-0.0, 2, 60);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
}
