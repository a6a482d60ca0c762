/*
 * Drives the desktop's root widget with sets of inputs and a fake source of window visibility, and
 * reads the results from the board view it creates. Without inputs there is no view and the widget
 * is black; with inputs the view exists and later inputs update it in place. Window visibility and
 * the desktop setting meet in the view's environment, which decides whether anything moves.
 */
#include "board_fixtures.h"

#include "widgets/board/desktop_board_root.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/window_sight.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

class FakeWindow final : public WindowSightSource {
public:
    bool visible = true;
    bool isVisible() const override { return visible; }
    void set(bool value)
    {
        // The value is stored before the signal goes out, so a slot that asks isVisible() already
        // gets the new answer.
        visible = value;
        emit changed(value);
    }
};

// The order of the members matters: the driver needs the clock, and the root needs the driver, the
// monitor and the window. On destruction the root goes first, while the driver and the monitor it
// points to still exist.
struct Root {
    ManualClock clock;
    AnimationDriver driver{clock};
    AmbientMotionMonitor monitor{nullptr, nullptr};
    FakeWindow *window = new FakeWindow;
    DesktopBoardRoot root{nullptr, &driver, &monitor, window};

    Root()
    {
        // The root becomes the owner and deletes the window with its other children, which is why
        // it is made with new and not held as a member.
        window->setParent(&root);
        // Lets show() do its work, such as layout and show events, without a window appearing on
        // the screen.
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.resize(640, 400);
        root.show();
    }
};

} // namespace

TEST(DesktopBoardRoot, WithoutAModelItIsBlack)
{
    Root r;
    EXPECT_EQ(r.root.boardView(), nullptr);
    const QImage image = grab(r.root);
    saveRender(image, QStringLiteral("desktop-root-no-model"));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(320, 200), QColor(Qt::black));
}

TEST(DesktopBoardRoot, DrawsTheLiveBoardReadOnlyWithOnlyArrivingAndFalling)
{
    Root r;
    DesktopBoardInputs inputs;
    inputs.board.items = {makeItem(1, ItemKind::note, QPointF(600, 500)),
                          makeItem(2, ItemKind::photo, QPointF(1000, 500))};
    inputs.arriving = {idFor(2)};
    inputs.falling = {idFor(1)};
    r.root.setInputs(inputs);
    BoardView *view = r.root.boardView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->mode(), BoardMode::desktop);
    // With no couple id from a token the view falls back to this name.
    EXPECT_EQ(view->coupleId(), QStringLiteral("quillet"));
    // Starts from an empty decoration, so the comparison also fails if the root passes on a
    // selection, staged items or anything else besides these two sets.
    BoardDecoration expected;
    expected.arriving = inputs.arriving;
    expected.falling = inputs.falling;
    EXPECT_EQ(view->decoration(), expected);
    EXPECT_EQ(view->size(), r.root.size());
    // The canvas fills the window.
    EXPECT_DOUBLE_EQ(view->canvasTransform().scale(), 0.4);

    inputs.tokenCoupleId = QStringLiteral("c-42");
    r.root.setInputs(inputs);
    // Read through the pointer taken earlier: new inputs change the existing view and do not
    // replace it.
    EXPECT_EQ(view->coupleId(), QStringLiteral("c-42"));
    r.clock.advance(0.5);
    r.driver.advanceAll();
    saveRender(grab(r.root), QStringLiteral("desktop-root"));

    // The model goes away: black again.
    r.root.setInputs(std::nullopt);
    // The view is gone from here on, so the earlier pointer must not be used again.
    EXPECT_EQ(r.root.boardView(), nullptr);
}

TEST(DesktopBoardRoot, TheDesktopSettingAndVisibilityReachTheEnvironment)
{
    Root r;
    DesktopBoardInputs inputs;
    inputs.showsBoardOnDesktop = false;
    r.root.setInputs(inputs);
    BoardView *view = r.root.boardView();
    EXPECT_TRUE(view->environment().isSeen);
    // Being seen and being allowed to move are separate: with the setting off the board is seen
    // but still. Ambient motion needs both, as the covered window below shows with the setting on.
    EXPECT_FALSE(view->environment().ambientEnabled);

    inputs.showsBoardOnDesktop = true;
    r.root.setInputs(inputs);
    EXPECT_TRUE(view->environment().ambientEnabled);

    // Covered: nothing below animates, and the driver stops.
    r.window->set(false);
    EXPECT_FALSE(view->environment().isSeen);
    EXPECT_FALSE(view->environment().ambientEnabled);
    EXPECT_FALSE(r.driver.isRunning());
    r.window->set(true);
    EXPECT_TRUE(view->environment().isSeen);
}

// On the desktop the curtains hang without their words: under the icons and
// between the items only pieces of them would show ("indow", "ra"), and their
// buttons cannot be pressed through the desktop.
TEST(DesktopBoardRoot, CurtainsHangWithoutWordsOnTheDesktop)
{
    Root r;
    DesktopBoardInputs inputs;
    inputs.board.items = {makeItem(1, ItemKind::note, QPointF(600, 500))};
    r.root.setInputs(inputs);
    BoardView *view = r.root.boardView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->environment().windowCurtainWordsHidden);
    // and it stays so as the desktop's facts change
    r.window->set(false);
    r.window->set(true);
    // Both visibility changes altered the environment, so this catches a flag that is set once and
    // lost on the next update.
    EXPECT_TRUE(view->environment().windowCurtainWordsHidden);
}
