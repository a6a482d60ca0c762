// The editor's chrome and board following the desktop's wish for less motion,
// flipped live through a stand-in desktop portal on a private bus.

#include "editor_fixture.h"

#include "app/editor/board_editor_view.h"
#include "app/editor/send_seal.h"
#include "app/editor/trash_well.h"
#include "support/event_loop.h"
#include "support/private_bus.h"
#include "support/stub_desktop_service.h"
#include "widgets/board/board_view.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/reduce_motion_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace quillet::test {
namespace {

struct EditorReduceMotion : ::testing::Test, EditorFixture {
    PrivateBus bus;
    void SetUp() override
    {
        QUILLET_SKIP_UNLESS(PrivateBus::available(), "needs dbus-daemon and python3-dbus");
        ASSERT_TRUE(bus.start());
    }
};

TEST_F(EditorReduceMotion, AFlipLandsTheChromeAtOnceAndStillsTheBoard)
{
    auto portal = StubDesktopService::portal(QStringLiteral("true"), bus.address(), bus.connection());
    ASSERT_TRUE(portal.start());
    AmbientMotionMonitor monitor(nullptr, nullptr, std::make_unique<ReduceMotionSource>(bus.connection()));
    BoardEditorView view(*model, sleeper, haptics);
    // As the shell wires it.
    view.setReduceMotion(monitor.reduceMotion());
    QObject::connect(&monitor, &AmbientMotionMonitor::reduceMotionChanged, &view,
                     &BoardEditorView::setReduceMotion);
    AnimationDriver &driver = view.animationDriver();
    EXPECT_FALSE(driver.reducesMotion());
    EXPECT_FALSE(view.board().environment().reduceMotion);

    // Motion on: the well rises by its spring.
    TrashWell &well = view.well();
    well.setPresent(true);
    pass(0.05);
    driver.advanceAll();
    ASSERT_GT(well.drawnOpacity(), 0);
    ASSERT_LT(well.drawnOpacity(), 1);

    // Less motion asked for mid-flight: the well lands where it was going.
    portal.say("set false");
    ASSERT_TRUE(runUntil([&] { return driver.reducesMotion(); }));
    EXPECT_TRUE(view.board().environment().reduceMotion);
    EXPECT_DOUBLE_EQ(well.drawnOpacity(), 1);
    EXPECT_DOUBLE_EQ(well.drawnScale(), 1);
    view.resize(BoardEditorView::defaultWidth, BoardEditorView::defaultHeight);
    const QImage landed = well.grab().toImage();
    QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/renders"));
    landed.save(QCoreApplication::applicationDirPath() +
                QStringLiteral("/renders/well-landed-less-motion.png"));
    // The whole well is drawn: its glass reaches into the middle at full strength.
    EXPECT_EQ(landed.pixelColor(landed.rect().center()).alpha(), 255);

    // From now on every change is there at once, with no time passing.
    well.setNear(true);
    EXPECT_DOUBLE_EQ(well.drawnOpenness(), 1);
    SendSeal &seal = view.seal();
    seal.setCount(2);
    EXPECT_DOUBLE_EQ(seal.drawnPresence(), 1);
    well.setPresent(false);
    EXPECT_DOUBLE_EQ(well.drawnOpacity(), 0);
    EXPECT_FALSE(driver.isRunning(AnimationDriver::Cadence::frame));

    // Motion allowed again: springs take time once more.
    portal.say("set true");
    ASSERT_TRUE(runUntil([&] { return !driver.reducesMotion(); }));
    EXPECT_FALSE(view.board().environment().reduceMotion);
    seal.setCount(0);
    EXPECT_DOUBLE_EQ(seal.drawnPresence(), 1);
    pass(0.05);
    driver.advanceAll();
    EXPECT_LT(seal.drawnPresence(), 1);
    EXPECT_GT(seal.drawnPresence(), 0);
}

} // namespace
} // namespace quillet::test
