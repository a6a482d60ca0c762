/*
 * Drives AppUpdater with a fake framework and a clock moved by hand, to check its polling, its
 * wait for a quiet app and its rescue of a stuck build. The fixture gives the updater callbacks
 * that read and write plain fields, so a test sets quiet, editorVisible or the clock and then
 * reads the counters. Fake and test share one Record, since the framework object itself is handed
 * over to the updater. Timers need a running event loop, so tests either spin it or call
 * pollTick() directly where the exact moment matters.
 */
#include "app/shell/app_updater.h"
#include "app/support/user_defaults.h"

#include "support/event_loop.h"
#include "support/log_capture.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace std::chrono_literals;

namespace {

// Time moves only when a test assigns current, so the age of a found build is exact to the second.
struct ManualClock : Clock {
    Date current = Date::fromSeconds(1'000'000);
    Date now() const override { return current; }
};

// Stands in for the update framework: counts what the updater asks of it.
struct FakeFramework : UpdateFramework {
    // Held by shared_ptr because start() gives the fake away in a unique_ptr. The counts stay
    // readable even if the updater drops the framework after a failed start.
    struct Record {
        int starts = 0;
        int checks = 0;
        bool inProgress = false;
        bool failStart = false;
        Callbacks callbacks;
    };
    explicit FakeFramework(std::shared_ptr<Record> record) : record(std::move(record)) {}
    void setCallbacks(Callbacks callbacks) override { record->callbacks = std::move(callbacks); }
    void start() override
    {
        // Counted before the throw, so a failed start still shows as one attempt.
        ++record->starts;
        if (record->failStart)
            throw UpdateError("no feed");
    }
    void checkInBackground() override { ++record->checks; }
    void checkByUser() override { ++record->checks; }
    bool sessionInProgress() const override { return record->inProgress; }
    std::shared_ptr<Record> record;
};

// Member order matters: the updater is built from the members above it, so it comes last and is
// destroyed first. Its callbacks capture this, so a Fixture must stay where it was made.
struct Fixture {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    ManualClock clock;
    bool quiet = true;
    bool editorVisible = false;
    int relaunches = 0;
    int terminations = 0;
    std::shared_ptr<FakeFramework::Record> record = std::make_shared<FakeFramework::Record>();
    // Both intervals are 10 ms to keep the waits short. The 1800 is in seconds and is measured on
    // the manual clock, not in real time.
    AppUpdater updater{defaults, clock,
                       AppUpdater::AppActions{[this] { return editorVisible; }, [this] { ++relaunches; },
                                              [this] { ++terminations; }},
                       UpdaterTiming{10ms, 10ms, 1800}};

    void start()
    {
        // A second call makes another fake over the same record, so a start that wrongly got
        // through would raise starts to 2.
        updater.start(std::make_unique<FakeFramework>(record), [this] { return quiet; });
    }
};

TEST(AppUpdater, StartsOnceChecksAtOnceAndPolls)
{
    Fixture f;
    f.start();
    EXPECT_EQ(f.record->starts, 1);
    // The event loop has not run yet, so this check comes from start() itself and not from the
    // poll timer.
    EXPECT_EQ(f.record->checks, 1);
    EXPECT_TRUE(f.updater.isPolling());

    // A second start changes nothing, not even the quiet rule.
    f.quiet = true;
    // The new rule never reports quiet, so isQuiet() staying true shows that the first rule is
    // still the one in use.
    f.updater.start(std::make_unique<FakeFramework>(f.record), [] { return false; });
    EXPECT_EQ(f.record->starts, 1);
    EXPECT_TRUE(f.updater.isQuiet());

    // The poll comes every 10 ms; a loaded machine may hold the timer up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.record->checks >= 2; }, 5000)) << "the poll checks again";
}

TEST(AppUpdater, AFrameworkThatCannotStartIsLoggedAndNeverPolled)
{
    Fixture f;
    f.record->failStart = true;
    test::LogCapture log;
    f.start();
    EXPECT_TRUE(log.contains("updater did not start: no feed"));
    EXPECT_EQ(f.record->checks, 0);
    EXPECT_FALSE(f.updater.isPolling());
    EXPECT_EQ(f.updater.controller(), nullptr) << "the menus offer no update check";
    // A later start changes nothing.
    f.record->failStart = false;
    f.start();
    EXPECT_EQ(f.updater.controller(), nullptr);
    // Still 1 although the framework could start now: one failed attempt uses up the only start.
    EXPECT_EQ(f.record->starts, 1);
}

TEST(AppUpdater, AReadyBuildWaitsForQuietAndTheLatestActionWins)
{
    Fixture f;
    f.start();
    f.quiet = false;
    f.editorVisible = true;
    int first = 0, second = 0;
    f.updater.updateReady("1.1", [&] { ++first; });
    EXPECT_TRUE(f.updater.isRetryScheduled());
    f.updater.updateReady("1.2", [&] { ++second; });
    EXPECT_TRUE(f.updater.isRetryScheduled());

    // While pending, polls neither check nor rescue.
    const int checks = f.record->checks;
    f.updater.pollTick();
    EXPECT_EQ(f.record->checks, checks);

    // 30 ms leaves room for several 10 ms retries, so one that ignored the busy state would show
    // here.
    quillet::test::runToSeeNothingMoreComes(30);
    EXPECT_EQ(first + second, 0) << "never while the app is busy";
    f.quiet = true;
    ASSERT_TRUE(quillet::test::runUntil([&] { return second == 1; }));
    // The action for 1.1 was replaced when 1.2 came in, so it is dropped and not run later.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(f.updater.hasPendingInstall());
    EXPECT_EQ(f.defaults.boolValue("reopenEditorAfterUpdate"), true);
}

TEST(AppUpdater, RescuesAStuckBuildOncePerVersionAfter1800Seconds)
{
    Fixture f;
    f.start();
    f.record->inProgress = true;
    test::LogCapture log;
    f.updater.updateFound("2.0");
    // Two steps of 900 s give an age of 1800 s counted from the first report. If the second report
    // restarted the count, the age would be 900 s and the rescue below would not come at 1801 s.
    f.clock.current = f.clock.current.addingSeconds(900);
    f.updater.updateFound("2.0"); // the first report's time stays
    f.clock.current = f.clock.current.addingSeconds(900);
    f.updater.pollTick();
    EXPECT_EQ(f.terminations, 0) << "1800 s is not yet stuck";

    // 1801 s is the first whole second past the limit, so from here only the busy state holds the
    // rescue back.
    f.clock.current = f.clock.current.addingSeconds(1);
    f.quiet = false;
    f.updater.pollTick();
    EXPECT_EQ(f.terminations, 0) << "not while the app is busy";

    f.quiet = true;
    f.updater.pollTick();
    EXPECT_EQ(f.relaunches, 1);
    EXPECT_EQ(f.terminations, 1);
    EXPECT_EQ(f.defaults.string("updateRecoveredFor"), QString("2.0"));
    // The editor was hidden, so false is stored outright; a missing value would not compare equal
    // to false here.
    EXPECT_EQ(f.defaults.boolValue("reopenEditorAfterUpdate"), false);
    EXPECT_TRUE(log.contains("build 2.0 was found 30 min ago and never got ready; quitting so it installs"));

    // The age is far past the limit and the app is quiet, so only the earlier rescue of 2.0 can
    // stop a second one.
    f.clock.current = f.clock.current.addingSeconds(100'000);
    f.updater.pollTick();
    EXPECT_EQ(f.terminations, 1) << "at most once per version";
}

TEST(AppUpdater, EditorWasOpenIsReadOnce)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.json"));
    EXPECT_FALSE(AppUpdater::editorWasOpenBeforeUpdate(defaults));
    defaults.setBool("reopenEditorAfterUpdate", true);
    EXPECT_TRUE(AppUpdater::editorWasOpenBeforeUpdate(defaults));
    // The read above found true and used it up, so a later launch does not open the editor again.
    EXPECT_FALSE(AppUpdater::editorWasOpenBeforeUpdate(defaults));
    defaults.setBool("reopenEditorAfterUpdate", false);
    EXPECT_FALSE(AppUpdater::editorWasOpenBeforeUpdate(defaults));
    EXPECT_EQ(defaults.boolValue("reopenEditorAfterUpdate"), false) << "false is left as it is";
}

TEST(AppUpdater, AbortsAreLogged)
{
    Fixture f;
    f.start();
    test::LogCapture log;
    // start() left the callbacks in the record through setCallbacks(), so the test can report an
    // abort just as the framework would.
    f.record->callbacks.aborted("the signature of build 3.0 does not check out");
    EXPECT_TRUE(log.contains("update aborted: the signature of build 3.0 does not check out"));
}

} // namespace
