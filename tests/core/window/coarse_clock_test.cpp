/*
 * Drives a ticking clock with time that moves only by hand. One ManualSleeper fills both of the
 * CoarseClock constructor's time arguments, so a test decides when a sleep ends by calling
 * advance, then calls pump to let the woken work run and ask for its next sleep. A QSignalSpy
 * collects the announced times, and ticks turns them into seconds after noon.
 */
#include "core/support/manual_sleeper.h"
#include "core/window/coarse_clock.h"

#include <QCoreApplication>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

constexpr double noon = 1'734'350'400; // a whole multiple of 300

// Lets spawned work and woken sleeps run.
void pump(ManualSleeper &time)
{
    // One round may not be enough: a woken sleep can queue an event whose handler starts the next
    // sleep.
    for (int i = 0; i < 3; ++i) {
        time.advance(0);
        QCoreApplication::processEvents();
    }
}

std::vector<double> ticks(const QSignalSpy &spy)
{
    std::vector<double> seen;
    for (const auto &arguments : spy)
        seen.push_back(arguments.at(0).value<Date>().secondsSince1970 - noon);
    return seen;
}

} // namespace

TEST(CoarseClock, NextTickIsAlwaysLater)
{
    EXPECT_DOUBLE_EQ(CoarseClock::nextTick(noon + 30, 60), noon + 60);
    EXPECT_DOUBLE_EQ(CoarseClock::nextTick(noon, 60), noon + 60);
    EXPECT_DOUBLE_EQ(CoarseClock::nextTick(noon + 1, 300), noon + 300);
}

TEST(CoarseClock, TicksOnWholeMultiplesOfItsStep)
{
    ManualSleeper time(Date{noon + 30});
    CoarseClock clock(60, time, time);
    QSignalSpy spy(&clock, &CoarseClock::nowChanged);
    EXPECT_EQ(clock.now(), Date{noon + 30}); // built with the time at once
    pump(time);
    ASSERT_EQ(time.pendingSleepCount(), 1);
    // The next multiple of 60 is 30 s away, so the first sleep is shorter than the step.
    EXPECT_DOUBLE_EQ(time.requestedDurations().back(), 30);
    time.advance(30);
    pump(time);
    time.advance(60);
    pump(time);
    EXPECT_EQ(ticks(spy), (std::vector<double>{60, 120}));
    // Nothing runs between ticks: one sleep waiting, no more.
    EXPECT_EQ(time.pendingSleepCount(), 1);
}

TEST(CoarseClock, CloseTicksStillSleepTheMinimum)
{
    ManualSleeper time(Date{noon + 59.99});
    CoarseClock clock(60, time, time);
    pump(time);
    // Only 0.01 s remains before the tick, so the requested sleep is raised to the minimum.
    EXPECT_DOUBLE_EQ(time.requestedDurations().back(), CoarseClock::minimumDelay);
}

TEST(CoarseClock, ClockChangeAndNewStepTakeTheTimeAtOnce)
{
    ManualSleeper time(Date{noon});
    CoarseClock clock(300, time, time);
    pump(time);
    EXPECT_DOUBLE_EQ(time.requestedDurations().back(), 300); // started on a tick: a whole step
    QSignalSpy spy(&clock, &CoarseClock::nowChanged);
    time.advance(10); // not a tick yet
    pump(time);
    EXPECT_TRUE(spy.isEmpty());
    clock.takeTime();
    EXPECT_EQ(ticks(spy), (std::vector<double>{10}));
    time.advance(5);
    clock.setStep(60);
    pump(time);
    // 15 is a multiple of neither 300 nor 60, so this reading comes from changing the step.
    EXPECT_EQ(ticks(spy), (std::vector<double>{10, 15}));
}

TEST(CoarseClock, GoingAwayEndsTheTicking)
{
    ManualSleeper time(Date{noon});
    auto clock = std::make_unique<CoarseClock>(60, time, time);
    pump(time);
    clock.reset();
    pump(time);
    // Ten steps' worth of time, enough to wake a sleep that had outlived the clock.
    time.advance(600);
    pump(time);
    EXPECT_EQ(time.pendingSleepCount(), 0);
}
