/*
 * Checks the timer card's rules with moments passed in, so nothing here waits or reads a clock.
 * Payloads come from the rules themselves or are filled in by hand, with fields cleared or phases
 * swapped to reach unusual states. From them the tests derive the clamped length, the face, the
 * time left, who takes part and what survives a rest. The last test covers turning seconds into
 * display text.
 */
#include "core/protocol/pomodoro_rules.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillet;

namespace {

const Date T = Date::fromSeconds(1'700'000'000);

// Fills the payload directly instead of through `started`, which would raise 0 or -60 minutes to
// 1. The face and progress tests need those lengths unclamped.
PomodoroPayload block(qint64 minutes, PartnerID by = PartnerID::a,
                      std::optional<Date> joinedAt = std::nullopt)
{
    return PomodoroPayload{minutes, PomodoroPhase::block, T, by, joinedAt};
}

} // namespace

// The length is held between 1 and 180 minutes, so -5 becomes 1 and 500 becomes 180. A cool-down
// takes no length and lasts 15.
TEST(PomodoroRules, StartedClampsMinutesWhateverTheCardHeld)
{
    struct Case {
        qint64 asked;
        qint64 minutes;
    };
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{25, 25}, Case{180, 180}, Case{500, 180},
                         Case{std::numeric_limits<qint64>::max(), 180}}) {
        SCOPED_TRACE(c.asked);
        const PomodoroPayload made = PomodoroRules::started(c.asked, PartnerID::b, T);
        EXPECT_EQ(made, (PomodoroPayload{c.minutes, PomodoroPhase::block, T, PartnerID::b, std::nullopt}));
    }
    EXPECT_EQ(PomodoroRules::coolingDown(PartnerID::a, T),
              (PomodoroPayload{15, PomodoroPhase::coolDown, T, PartnerID::a, std::nullopt}));
}

TEST(PomodoroRules, FaceByPhaseAndTime)
{
    const PomodoroPayload coolDown = PomodoroRules::coolingDown(PartnerID::a, T);
    PomodoroPayload unstarted = block(25);
    unstarted.startedAt.reset();
    PomodoroPayload resting = block(25);
    resting.phase = PomodoroPhase::resting;
    struct Case {
        const char *name;
        PomodoroPayload payload;
        double secondsAfterStart;
        PomodoroFace face;
    };
    // A 25-minute block ends at 1500 seconds, and that instant already counts as rung. Ringing
    // lasts 3600 seconds, so 5099 still rings and 5100 rests. A cool-down skips ringing and rests
    // from 900 on. With -60 minutes the end lies an hour before T, so at T the ringing is already
    // over.
    const Case cases[] = {
        {"block, just before the end", block(25), 1499.9, PomodoroFace::running},
        {"block, at the start", block(25), 0, PomodoroFace::running},
        {"block, at the end", block(25), 1500, PomodoroFace::rung},
        {"block, ringing", block(25), 5099, PomodoroFace::rung},
        {"block, an hour after the end", block(25), 5100, PomodoroFace::resting},
        {"cool-down, running", coolDown, 899.99, PomodoroFace::running},
        {"cool-down, at the end", coolDown, 900, PomodoroFace::resting},
        {"cool-down, later", coolDown, 1000, PomodoroFace::resting},
        {"resting", resting, 10, PomodoroFace::resting},
        {"no start", unstarted, 10, PomodoroFace::resting},
        {"zero minutes rings from the start", block(0), 0, PomodoroFace::rung},
        {"negative minutes, end long past", block(-60), 0, PomodoroFace::resting},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PomodoroRules::face(c.payload, T.addingSeconds(c.secondsAfterStart)), c.face);
    }
}

TEST(PomodoroRules, EndRemainingAndProgress)
{
    const PomodoroPayload running = block(25);
    EXPECT_EQ(PomodoroRules::endsAt(running), T.addingSeconds(1500));
    PomodoroPayload resting = running;
    resting.phase = PomodoroPhase::resting;
    EXPECT_EQ(PomodoroRules::endsAt(resting), std::nullopt);
    EXPECT_EQ(PomodoroRules::remaining(resting, T), 0);

    struct Case {
        double secondsAfterStart;
        double progress;
        double remaining;
    };
    // Progress stays within 0 and 1: 750 / 1500 gives 0.5, and 4000 still gives 1. Time left stops
    // at 0 but has no upper cap, so 100 seconds before the start it is 1600.
    for (const Case c :
         {Case{-100, 0, 1600}, Case{0, 0, 1500}, Case{750, 0.5, 750}, Case{1500, 1, 0}, Case{4000, 1, 0}}) {
        SCOPED_TRACE(c.secondsAfterStart);
        const Date at = T.addingSeconds(c.secondsAfterStart);
        EXPECT_DOUBLE_EQ(PomodoroRules::progress(running, at), c.progress);
        EXPECT_DOUBLE_EQ(PomodoroRules::remaining(running, at), c.remaining);
    }
    // Dividing by a zero length has no useful result, so progress is 1 even five seconds before
    // the start.
    EXPECT_EQ(PomodoroRules::progress(block(0), T.addingSeconds(-5)), 1); // no span
    EXPECT_EQ(PomodoroRules::progress(resting, T.addingSeconds(10)), 0);
}

TEST(PomodoroRules, JoiningAndTakingPart)
{
    const PomodoroPayload running = block(25, PartnerID::a);
    const PomodoroPayload joined = PomodoroRules::joined(running, PartnerID::b, T.addingSeconds(60));
    EXPECT_EQ(joined.joinedAt, T.addingSeconds(60));
    EXPECT_TRUE(PomodoroRules::isShared(joined));
    EXPECT_FALSE(PomodoroRules::isShared(running));

    // Keeps startedBy and joinedAt from the joined block, so the later checks show that the phase
    // overrides both.
    PomodoroPayload resting = joined;
    resting.phase = PomodoroPhase::resting;
    PomodoroPayload noStarter = running;
    noStarter.startedBy.reset();
    struct Unchanged {
        const char *name;
        PomodoroPayload payload;
        PartnerID by;
    };
    // These joins come at 120 seconds, so a wrongly accepted one would show as a new joinedAt. In
    // the last case the first join time, 60 seconds, must stand.
    for (const Unchanged &c : {Unchanged{"by the starter", running, PartnerID::a},
                               Unchanged{"a resting card", resting, PartnerID::b},
                               Unchanged{"no starter", noStarter, PartnerID::b},
                               Unchanged{"already joined", joined, PartnerID::b}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PomodoroRules::joined(c.payload, c.by, T.addingSeconds(120)), c.payload);
    }

    EXPECT_TRUE(PomodoroRules::includes(running, PartnerID::a));
    EXPECT_FALSE(PomodoroRules::includes(running, PartnerID::b));
    EXPECT_TRUE(PomodoroRules::includes(joined, PartnerID::b));
    // An old joinedAt left on a resting card counts for nothing.
    EXPECT_FALSE(PomodoroRules::includes(resting, PartnerID::a));
    EXPECT_FALSE(PomodoroRules::includes(resting, PartnerID::b));
    EXPECT_FALSE(PomodoroRules::isShared(resting));
    EXPECT_FALSE(PomodoroRules::includes(noStarter, PartnerID::a));
}

TEST(PomodoroRules, RestedKeepsTheBlocksLength)
{
    const PomodoroPayload restedAfterBlock = PomodoroRules::rested(block(60, PartnerID::b, T));
    EXPECT_EQ(restedAfterBlock,
              (PomodoroPayload{60, PomodoroPhase::resting, std::nullopt, std::nullopt, std::nullopt}));
    // A cool-down's own 15 minutes are not carried over: the card returns to 25. One already
    // resting keeps its 40.
    EXPECT_EQ(PomodoroRules::rested(PomodoroRules::coolingDown(PartnerID::a, T)).minutes, 25);
    EXPECT_EQ(PomodoroRules::rested(PomodoroPayload{40, PomodoroPhase::resting, {}, {}, {}}).minutes, 40);
    EXPECT_EQ(PomodoroRules::quickPicks, (std::array<qint64, 2>{25, 60}));
}

TEST(PomodoroRules, FigureTable)
{
    struct Case {
        double seconds;
        const char *text;
    };
    // Seconds are rounded up before the split, so 59.2 becomes 60 and reads 1:00. Minutes are not
    // folded into hours, hence 180:00 for 10799.5. NaN reads as zero, and infinity is capped at
    // the largest 64-bit integer: 9223372036854775807 is 153722867280912930 * 60 + 7.
    const Case cases[] = {
        {1500, "25:00"},
        {1499, "24:59"},
        {59.2, "1:00"},
        {0.4, "0:01"},
        {0, "0:00"},
        {61, "1:01"},
        {3600, "60:00"},
        {10799.5, "180:00"},
        {-0.4, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "153722867280912930:07"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(PomodoroFormatting::figure(c.seconds), QString::fromLatin1(c.text));
    }
}
