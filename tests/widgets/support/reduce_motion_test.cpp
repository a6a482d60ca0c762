// The desktop's wish for less motion, read through a stand-in desktop portal
// on a private bus, reaching the monitor and a desktop board live.

#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/private_bus.h"
#include "support/stub_desktop_service.h"
#include "widgets/board/board_view.h"
#include "widgets/board/desktop_board_root.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/reduce_motion_source.h"
#include "widgets/support/window_sight.h"
#include "widgets/window/window_backdrop.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Gives each test a bus of its own, so the desktop's real settings have no say. A failed start in
// the set-up is fatal and keeps the test body from running.
struct Portal : ::testing::Test {
    PrivateBus bus;
    void SetUp() override
    {
        QUILLET_SKIP_UNLESS(PrivateBus::available(), "needs dbus-daemon and python3-dbus");
        ASSERT_TRUE(bus.start());
    }
    StubDesktopService portal(const QString &animations)
    {
        return StubDesktopService::portal(animations, bus.address(), bus.connection());
    }
};

// Time moves only when a test sets it, so no result hangs on how long the test takes.
class ManualClock final : public Clock {
public:
    Date at = Date::fromSeconds(1'800'000'000);
    Date now() const override { return at; }
};

// Reports the window as seen, so that being out of sight cannot be what stops the motion.
class VisibleWindow final : public WindowSightSource {
public:
    bool isVisible() const override { return true; }
};

// How many variants the stand-in wraps its answer in, read off the wire.
int wrappingOf(QDBusConnection bus)
{
    QDBusMessage read =
        QDBusMessage::createMethodCall(ReduceMotionSource::portalService, ReduceMotionSource::portalPath,
                                       ReduceMotionSource::settingsInterface, QStringLiteral("Read"));
    read << ReduceMotionSource::animationsNamespace << ReduceMotionSource::animationsKey;
    // Blocks for at most 2000 ms, so a silent portal cannot hang the test.
    const QDBusMessage reply = bus.call(read, QDBus::Block, 2000);
    if (reply.arguments().isEmpty())
        return 0;
    QVariant value = reply.arguments().constFirst();
    int depth = 0;
    // Peels one variant a turn: for "true" the value goes from variant to variant to bool, which
    // gives a depth of 2; for "plain-true" it stops at 1.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
        ++depth;
    }
    return depth;
}

} // namespace

TEST_F(Portal, ReadsTheAnimationSettingInEitherWrapping)
{
    struct Case {
        const char *animations;
        int wrapping; // variants around the flag, as the portal sends them
        bool reduces;
    };
    // The setting says whether animations are on, so the wish for less motion is its opposite:
    // "false" must give true.
    for (const Case &c : {Case{"true", 2, false}, Case{"false", 2, true}, Case{"plain-true", 1, false},
                          Case{"plain-false", 1, true}}) {
        auto service = portal(QString::fromLatin1(c.animations));
        ASSERT_TRUE(service.start());
        EXPECT_EQ(wrappingOf(bus.connection()), c.wrapping) << c.animations;
        // In place before the source is built, so that nothing logged during its first read is
        // missed.
        LogCapture log;
        ReduceMotionSource source(bus.connection());
        EXPECT_EQ(source.reducesMotion(), c.reduces) << c.animations;
        EXPECT_FALSE(log.contains(QStringLiteral("reduce motion"))) << c.animations;
        service.quit();
        // The next case claims the same name on the same bus, so the loop waits until this one has
        // given it up.
        runUntil([&] {
            return !bus.connection().interface()->isServiceRegistered(ReduceMotionSource::portalService);
        });
    }
}

TEST_F(Portal, WithoutTheKeyOrThePortalMotionStaysOnAndTheLogSaysSoOnce)
{
    {
        // The block ends the life of this service and its log capture before the second half makes
        // its own capture; otherwise the two counts of log lines could mix.
        auto service = portal(QStringLiteral("absent"));
        ASSERT_TRUE(service.start());
        LogCapture log;
        ReduceMotionSource source(bus.connection());
        EXPECT_FALSE(source.reducesMotion());
        EXPECT_EQ(log.lines().filter(QStringLiteral("reduce motion")).size(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("org.freedesktop.portal.Error.NotFound")));
    }
    // No portal on the bus at all.
    LogCapture log;
    ReduceMotionSource source(bus.connection());
    EXPECT_FALSE(source.reducesMotion());
    EXPECT_EQ(log.lines().filter(QStringLiteral("reduce motion")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("motion stays on")));
}

// The flag must be a real bool. QVariant itself could turn the text "false" or the number 1 into
// one, but both give no value here, so an odd answer is not taken for a setting. A bare bool
// without any variant is accepted too.
TEST(ReduceMotionSource, AFlagIsFoundInOneOrTwoVariantsAndNothingElseCounts)
{
    const QVariant plain = QVariant::fromValue(QDBusVariant(false));
    const QVariant nested = QVariant::fromValue(QDBusVariant(plain));
    EXPECT_EQ(ReduceMotionSource::flagIn(plain), false);
    EXPECT_EQ(ReduceMotionSource::flagIn(nested), false);
    EXPECT_EQ(ReduceMotionSource::flagIn(QVariant(true)), true);
    EXPECT_EQ(ReduceMotionSource::flagIn(QVariant::fromValue(QDBusVariant(QStringLiteral("false")))),
              std::nullopt);
    EXPECT_EQ(ReduceMotionSource::flagIn(QVariant::fromValue(QDBusVariant(1))), std::nullopt);
    EXPECT_EQ(ReduceMotionSource::flagIn(QVariant()), std::nullopt);
}

TEST_F(Portal, ASettingChangeFlipsTheMonitorAndOtherKeysDoNot)
{
    auto service = portal(QStringLiteral("true"));
    ASSERT_TRUE(service.start());
    // The monitor owns the source and passes its changes on, so the test listens to the monitor
    // alone.
    AmbientMotionMonitor monitor(nullptr, nullptr, std::make_unique<ReduceMotionSource>(bus.connection()));
    QSignalSpy changes(&monitor, &AmbientMotionMonitor::reduceMotionChanged);
    EXPECT_FALSE(monitor.reduceMotion());

    service.say("set false");
    ASSERT_TRUE(runUntil([&] { return monitor.reduceMotion(); }));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toBool(), true);

    // Another key of the same group, then the same value again: nobody is told.
    service.say("other");
    service.say("set false");
    // This last change also serves as a marker. Messages from one sender arrive in order, so once
    // it shows, the two before it have been dealt with, and a count of 2 means neither of them was
    // announced.
    service.say("set true");
    ASSERT_TRUE(runUntil([&] { return !monitor.reduceMotion(); }));
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(Portal, TheFlipStopsADesktopBoardsAmbientMotionLive)
{
    auto service = portal(QStringLiteral("plain-true"));
    ASSERT_TRUE(service.start());
    // Clock, driver and monitor are declared before the root that uses them, so they are destroyed
    // after it.
    ManualClock clock;
    AnimationDriver driver(clock);
    AmbientMotionMonitor monitor(nullptr, nullptr, std::make_unique<ReduceMotionSource>(bus.connection()));
    auto *window = new VisibleWindow;
    DesktopBoardRoot root(nullptr, &driver, &monitor, window);
    // The root is made with a plain pointer to the window source; as its child the source is
    // deleted along with it.
    window->setParent(&root);
    // Lets the widget go through its normal showing without a window appearing on the desktop.
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.resize(640, 400);
    root.show();
    // Nobody shares a place: the curtains are drawn, and they breathe.
    DesktopBoardInputs inputs;
    root.setInputs(inputs);
    BoardView *view = root.boardView();
    ASSERT_NE(view, nullptr);
    // Must hold before the flip, or the stillness checked later would prove nothing.
    ASSERT_TRUE(view->backdrop().isCurtainMoving());
    EXPECT_FALSE(view->environment().reduceMotion);
    EXPECT_TRUE(driver.isRunning(AnimationDriver::Cadence::ambient));

    service.say("set false");
    ASSERT_TRUE(runUntil([&] { return view->environment().reduceMotion; }));
    EXPECT_FALSE(view->backdrop().isCurtainMoving());
    // Still: no timer of either cadence runs, however long it stays so.
    clock.at = clock.at.addingSeconds(30);
    // Thirty seconds on, stepping everything by hand must not wake a timer again.
    driver.advanceAll();
    EXPECT_FALSE(driver.isRunning());
    const QString renders = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
    QDir().mkpath(renders);
    // The picture is for looking at; no check depends on it.
    root.grab().toImage().save(renders + QStringLiteral("/desktop-board-less-motion.png"));

    service.say("set true");
    ASSERT_TRUE(runUntil([&] { return !view->environment().reduceMotion; }));
    EXPECT_TRUE(view->backdrop().isCurtainMoving());
    // The ambient timer starts again from the setting alone, without new inputs for the board.
    EXPECT_TRUE(driver.isRunning(AnimationDriver::Cadence::ambient));
}

TEST(AnimationDriver, ReducingMotionStepsWhatMovesOnceAndFollowsTheMonitor)
{
    // Holds the wish in a plain field. The change signal carries no value, so a test sets the
    // field first and emits afterwards.
    struct Preference final : MotionPreferenceSource {
        bool reduce = false;
        bool reducesMotion() const override { return reduce; }
    };
    // The raw pointer is kept to change the wish later; the monitor owns the object, so it is
    // usable only while the monitor lives.
    auto *preference = new Preference;
    AmbientMotionMonitor monitor(nullptr, nullptr, std::unique_ptr<MotionPreferenceSource>(preference));
    ManualClock clock;
    AnimationDriver driver(clock);
    int steps = 0;
    // Answering true keeps the animation going and false ends it. It asks the driver itself, so
    // the step made when motion is reduced is also its last.
    driver.add(AnimationDriver::Cadence::frame, nullptr, [&](Date) {
        ++steps;
        return !driver.reducesMotion();
    });
    driver.followReduceMotion(monitor);
    // Neither adding the animation nor following the monitor steps it, so the single step counted
    // below comes from the change.
    EXPECT_EQ(steps, 0);
    preference->reduce = true;
    emit preference->changed();
    EXPECT_TRUE(driver.reducesMotion());
    EXPECT_EQ(steps, 1); // stepped at once, and done
    EXPECT_FALSE(driver.isRunning());
    preference->reduce = false;
    emit preference->changed();
    EXPECT_FALSE(driver.reducesMotion());
}
