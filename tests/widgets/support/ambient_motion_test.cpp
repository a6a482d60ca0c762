/*
 * Checks the rules that decide when the board may move: power state, display sleep, window
 * visibility and the desktop setting. Fake sources feed the monitor and the board's sight through
 * their signals, and a hand-moved clock feeds the animation driver. The later tests cover the
 * values and schedules that are animated under those rules. Most steps are called directly, but
 * the ambient wake test runs the event loop and real timers.
 */
#include "widgets/support/ambient_motion.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animated_value.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/board_sight.h"
#include "widgets/support/while_seen.h"
#include "widgets/support/window_sight.h"

#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace quillet;

namespace {

// Emits changed even when the value is the same, which lets a test see whether the monitor filters
// out repeats.
class FakePower final : public PowerStateSource {
public:
    bool low = false;
    bool isLowPower() const override { return low; }
    void set(bool value)
    {
        low = value;
        emit changed();
    }
};

class FakeDisplays final : public DisplaySleepSource {
public:
    bool asleep = false;
    bool displaysAsleep() const override { return asleep; }
    void set(bool value)
    {
        asleep = value;
        emit changed();
    }
};

class FakeWindow final : public WindowSightSource {
public:
    bool visible = true;
    bool isVisible() const override { return visible; }
    void set(bool value)
    {
        visible = value;
        emit changed(value);
    }
};

// The monitor takes ownership of both fakes, and the plain pointers stay behind so that tests can
// switch them. The pointers must be declared before the monitor, since members are initialised in
// that order and its initialiser reads them.
struct Machine {
    FakePower *power = new FakePower;
    FakeDisplays *displays = new FakeDisplays;
    AmbientMotionMonitor monitor{std::unique_ptr<PowerStateSource>(power),
                                 std::unique_ptr<DisplaySleepSource>(displays)};
};

// Time moves only when a test assigns to at, so the driver's steps see exact dates.
class ManualClock final : public Clock {
public:
    Date at = Date::fromSeconds(1000);
    Date now() const override { return at; }
};

} // namespace

TEST(AmbientMotion, LowPowerStopsItAndReduceMotionDoesNotReadTheMonitor)
{
    Machine machine;
    QSignalSpy lowPower(&machine.monitor, &AmbientMotionMonitor::lowPowerChanged);
    EXPECT_TRUE(isAmbientAllowed(true, false, machine.monitor));
    machine.power->set(true);
    EXPECT_EQ(lowPower.count(), 1);
    EXPECT_FALSE(isAmbientAllowed(true, false, machine.monitor));
    machine.power->set(true); // unchanged: nobody is told
    EXPECT_EQ(lowPower.count(), 1);
    machine.power->set(false);
    EXPECT_TRUE(isAmbientAllowed(true, false, machine.monitor));

    // The count is kept because either a wish for less motion or a disabled setting must settle
    // the answer before the monitor is consulted. Both calls below leave it unchanged.
    const int reads = machine.monitor.lowPowerReads();
    EXPECT_FALSE(isAmbientAllowed(true, true, machine.monitor));
    EXPECT_FALSE(isAmbientAllowed(false, false, machine.monitor));
    EXPECT_EQ(machine.monitor.lowPowerReads(), reads);
}

TEST(AmbientMotion, TheBoardIsSeenWhileUncoveredAndAwake)
{
    Machine machine;
    FakeWindow window;
    BoardSight sight(&window, machine.monitor);
    QSignalSpy changed(&sight, &BoardSight::changed);
    EXPECT_TRUE(sight.isSeen());
    EXPECT_TRUE(sight.ambientEnabled());

    window.set(false); // covered completely
    EXPECT_FALSE(sight.isSeen());
    EXPECT_FALSE(sight.ambientEnabled());
    window.set(true);
    EXPECT_TRUE(sight.isSeen());

    machine.displays->set(true);
    EXPECT_FALSE(sight.isSeen());
    EXPECT_FALSE(sight.ambientEnabled());
    machine.displays->set(false);
    EXPECT_TRUE(sight.ambientEnabled());

    // The desktop setting off: no ambient motion even while seen.
    sight.setAmbientEnabledAbove(false);
    EXPECT_TRUE(sight.isSeen());
    EXPECT_FALSE(sight.ambientEnabled());
    // One signal for each of the two window changes, the two display changes and the setting. The
    // last one counts although the board stays seen, because ambientEnabled changed.
    EXPECT_EQ(changed.count(), 5);
}

TEST(AnimationDriver, RunsOnlyWhileSomethingMovesAndTheBoardIsSeen)
{
    ManualClock clock;
    AnimationDriver driver(clock);
    EXPECT_FALSE(driver.isRunning());
    AnimatedValue value(0);
    value.animateTo(1, Ease{EaseCurve::linear, 1}, clock.now());
    std::vector<double> seen;
    // The step's return value says whether it still has something to move; returning false ends
    // its subscription.
    driver.add(AnimationDriver::Cadence::frame, nullptr, [&](Date now) {
        seen.push_back(value.value(now));
        return value.isMoving(now);
    });
    EXPECT_TRUE(driver.isRunning(AnimationDriver::Cadence::frame));
    EXPECT_FALSE(driver.isRunning(AnimationDriver::Cadence::ambient));
    // Being unseen pauses the driver but keeps the subscriber, so it runs again below without a
    // second add.
    driver.setSeen(false);
    EXPECT_FALSE(driver.isRunning());
    driver.setSeen(true);
    clock.at = clock.at.addingSeconds(0.5);
    driver.advance(AnimationDriver::Cadence::frame);
    // Brings the total to 1.1 s on a one-second linear ease. The value stops at 1 rather than 1.1,
    // isMoving turns false, and the driver has nothing left to run.
    clock.at = clock.at.addingSeconds(0.6);
    driver.advance(AnimationDriver::Cadence::frame);
    EXPECT_EQ(seen, (std::vector<double>{0.5, 1}));
    EXPECT_FALSE(driver.isRunning());

    // An owner that goes away takes its step with it.
    auto *owner = new QObject;
    driver.add(AnimationDriver::Cadence::ambient, owner, [](Date) { return true; });
    EXPECT_TRUE(driver.isRunning(AnimationDriver::Cadence::ambient));
    delete owner;
    EXPECT_FALSE(driver.isRunning());
}

// An ambient subscriber that tells when it next has anything to show (a
// curtain's next breathing step) is woken then, not at every ambient frame;
// one that does not tell keeps the ambient frames running for all.
TEST(AnimationDriver, AnAmbientStepThatTellsItsNextMomentIsWokenThenOnly)
{
    ManualClock clock;
    AnimationDriver driver(clock);
    int stepped = 0;
    driver.add(
        AnimationDriver::Cadence::ambient, nullptr,
        [&](Date) {
            ++stepped;
            return true;
        },
        [](Date now) { return now.addingSeconds(0.3); });
    // The clock stands still here: the next moment is always 300 ms away.
    EXPECT_NEAR(driver.ambientWakeMs(), 300, 1) << "woken at every ambient frame (12 a second)";
    // Here the wake has to come from the driver's own timer, since the test does not call advance.
    // Two steps show that it is set again after the first.
    ASSERT_TRUE(test::runUntil([&] { return stepped >= 2; })) << "never woken";
    EXPECT_NEAR(driver.ambientWakeMs(), 300, 1) << "woken at every ambient frame after a step";

    stepped = 0;
    // This subscriber names no next moment, so the shared wake falls from 300 ms to the ambient
    // period, and the first one is then stepped at that pace too.
    driver.add(AnimationDriver::Cadence::ambient, nullptr, [](Date) { return true; });
    EXPECT_EQ(driver.ambientWakeMs(), AnimationDriver::ambientPeriodMs);
    EXPECT_TRUE(test::runUntil([&] { return stepped >= 4; }))
        << "the ambient frames stopped for a subscriber that needs them";
    EXPECT_EQ(driver.ambientWakeMs(), AnimationDriver::ambientPeriodMs);
}

TEST(AnimatedValue, ASpringRetargetedMidFlightKeepsItsVelocity)
{
    const Spring spring{0.45, 0.7};
    AnimatedValue value(0);
    const Date start = Date::fromSeconds(0);
    value.animateTo(100, spring, start);
    const Date mid = start.addingSeconds(0.1);
    const double before = value.value(mid);
    // Read before the new target is set, because animateTo replaces the course this value belongs
    // to.
    const double slightlyLater = value.value(mid.addingSeconds(0.001));
    value.animateTo(200, spring, mid);
    // Continuous in value and in direction at the moment of the change.
    EXPECT_NEAR(value.value(mid), before, 1e-9);
    // Heading for 200 with its speed kept, the spring must be ahead of where it would have been on
    // the way to 100. Starting again from rest, it would have barely moved in that millisecond and
    // fall behind.
    EXPECT_GT(value.value(mid.addingSeconds(0.001)), slightlyLater);
    EXPECT_FALSE(value.isMoving(mid.addingSeconds(20)));
    // An exact comparison: a spring at rest gives its target itself, not a value close to it.
    EXPECT_EQ(value.value(mid.addingSeconds(20)), 200);
}

TEST(WhileSeen, UnseenKeepsOnlyTheStartAndLaterWakeDates)
{
    const Date t = Date::fromSeconds(1000);
    WhileSeen schedule;
    // One date a second from the start, a dense schedule that is easy to tell from the wake dates.
    schedule.base = [](Date start, int count) {
        std::vector<Date> every;
        for (int i = 0; i < count; ++i)
            every.push_back(start.addingSeconds(i));
        return every;
    };
    schedule.seen = false;
    // Out of order and with one date in the past. Unseen, the past date is dropped and the others
    // are sorted after the start, giving 0, 5 and 30 seconds, with none of the ten base dates
    // after the start.
    schedule.wake = {t.addingSeconds(-10), t.addingSeconds(30), t.addingSeconds(5)};
    EXPECT_EQ(schedule.entries(t, 10), (std::vector<Date>{t, t.addingSeconds(5), t.addingSeconds(30)}));
    schedule.wake.clear();
    EXPECT_EQ(schedule.entries(t, 10), (std::vector<Date>{t}));
    schedule.seen = true;
    // Seen again, the base schedule decides, and a count of 3 gives three dates.
    EXPECT_EQ(schedule.entries(t, 3).size(), 3u);
}
