// Views that come and go by the appear spring are simply there, or gone,
// while the driver reduces motion.

#include "app/menus/appear_effect.h"
#include "design/tokens.h"
#include "widgets/support/animation_driver.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

class StillClock final : public Clock {
public:
    Date at = Date::fromSeconds(1'800'000'000);
    Date now() const override { return at; }
};

} // namespace

TEST(AppearEffect, WithLessMotionAViewIsThereOrGoneAtOnce)
{
    StillClock clock;
    AnimationDriver driver(clock);
    QWidget view;

    // Under way when less motion is asked for: it lands shown.
    AppearEffect::run(&view, true, 0.98, DS::Glass::appear, driver);
    clock.at = clock.at.addingSeconds(0.05);
    driver.advanceAll();
    ASSERT_LT(AppearEffect::progressOf(&view), 1);
    driver.setReducesMotion(true);
    EXPECT_EQ(view.graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(AppearEffect::progressOf(&view), 1);
    EXPECT_FALSE(driver.isRunning());

    // Going out: gone, and told so, with no time passing.
    bool gone = false;
    AppearEffect::run(&view, false, 0.98, DS::Glass::appear, driver, [&] { gone = true; });
    EXPECT_TRUE(gone);
    EXPECT_DOUBLE_EQ(AppearEffect::progressOf(&view), 0);
    EXPECT_FALSE(driver.isRunning());

    // Coming in again.
    AppearEffect::run(&view, true, 0.98, DS::Glass::appear, driver);
    EXPECT_EQ(view.graphicsEffect(), nullptr);
    EXPECT_FALSE(driver.isRunning());
}
