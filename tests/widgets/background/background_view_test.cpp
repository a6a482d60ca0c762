/*
 * Checks how the board's background breathes, gets its grain and cross-fades, by painting sheets
 * straight into images and by running a whole view. The view tests share one pattern: a clock
 * moved by hand sets the time, driver.advance() makes the view catch up with it, and the view's
 * getters are read. The grain and library switches belong to the whole process, so the test that
 * flips them must put them back for the tests after it.
 */
#include "widgets/background/background_sheet.h"
#include "widgets/background/background_view.h"
#include "widgets/background/board_shaders.h"
#include "widgets/support/ambient_motion_monitor.h"
#include "widgets/support/animation_driver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

using namespace quillet;

namespace {

class ManualClock final : public Clock {
public:
    Date at = Date::fromSeconds(0);
    Date now() const override { return at; }
};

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

QImage sheet(BackgroundID background, double shift, QSize size = QSize(320, 200))
{
    // A new QImage holds uninitialised pixels, so comparing two sheets relies on paint() covering
    // the whole rectangle.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    BackgroundSheet::paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), background, 805, shift);
    return image;
}

} // namespace

TEST(BackgroundSheet, BreathesOverNinetySeconds)
{
    struct Case {
        double t;
        double shift;
    };
    // A quarter of the 90 s breath reaches 0.03, half is back at 0, three quarters reaches -0.03,
    // and 112.5 s repeats 22.5 s.
    for (const Case c : {Case{0, 0}, Case{22.5, 0.03}, Case{45, 0}, Case{67.5, -0.03}, Case{90 + 22.5, 0.03}})
        EXPECT_NEAR(BackgroundSheet::shift(Date::fromSeconds(c.t)), c.shift, 1e-12) << c.t;
    EXPECT_DOUBLE_EQ(BackgroundSheet::frameShift(Date::fromSeconds(22.5)), 0.03);
}

TEST(BoardShaders, SeedIsTheLowTwelveBitsOfFnv)
{
    // With nothing hashed, 64-bit FNV is still its offset basis, whose low twelve bits are 0x325 =
    // 805.
    EXPECT_EQ(BoardShaders::seed(QString()), 805);
    for (const QString &text :
         {QStringLiteral("quillet"), QStringLiteral("couple-1"), QStringLiteral("ünï")}) {
        const double seed = BoardShaders::seed(text);
        EXPECT_GE(seed, 0);
        EXPECT_LE(seed, 4095);
        EXPECT_EQ(seed, std::floor(seed));
    }
    EXPECT_NE(BoardShaders::seed(QStringLiteral("a")), BoardShaders::seed(QStringLiteral("b")));
}

TEST(BackgroundSheet, OatHasNoGlowAndNoGrainWithoutTheLibrary)
{
    // With equal base and breathe colours the sheet is one flat colour.
    BoardShaders::setGrainEnabled(false);
    const QImage oat = sheet(BackgroundID::oat, 0.03);
    EXPECT_EQ(oat.pixelColor(10, 10), oat.pixelColor(160, 100));
    const QImage sky = sheet(BackgroundID::sky, 0.03);
    EXPECT_NE(sky.pixelColor(10, 10), sky.pixelColor(160, 100));
    BoardShaders::setGrainEnabled(true);
    BoardShaders::setLibraryOverride(false);
    // Oat has the same colour at both ends of the breath, so with the library overridden off two
    // shifts must give identical pixels, even with the grain enabled.
    EXPECT_EQ(sheet(BackgroundID::oat, 0), sheet(BackgroundID::oat, 0.03));
    BoardShaders::setLibraryOverride(std::nullopt);
    // With the grain the flat sheet gets its tooth.
    const QImage grained = sheet(BackgroundID::oat, 0);
    bool varies = false;
    for (int x = 0; x < 64 && !varies; ++x)
        varies = grained.pixelColor(x, 5) != grained.pixelColor(0, 5);
    EXPECT_TRUE(varies);
    // QImage::save() does not create folders, so this one has to exist first.
    QDir().mkpath(QStringLiteral("board-renders"));
    sheet(BackgroundID::sky, 0.03, QSize(960, 540)).save(QStringLiteral("board-renders/background-sky.png"));
}

TEST(BackgroundView, StandsStillUnlessAmbientMotionIsAllowed)
{
    ManualClock clock;
    AnimationDriver driver(clock);
    auto *power = new FakePower;
    // The monitor owns the source; the raw pointer stays usable for as long as the monitor lives.
    AmbientMotionMonitor monitor(std::unique_ptr<PowerStateSource>(power), nullptr);
    BackgroundView view(BackgroundID::sky, 805, &driver, &monitor);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(320, 200);
    view.show();
    EXPECT_FALSE(view.isPaused());
    EXPECT_TRUE(driver.isRunning(AnimationDriver::Cadence::ambient));
    clock.at = Date::fromSeconds(22.5);
    driver.advance(AnimationDriver::Cadence::ambient);
    EXPECT_DOUBLE_EQ(view.shownShift(), 0.03);

    struct Case {
        bool enabled;
        bool reduce;
        bool lowPower;
    };
    // Each row has a single reason to stand still, and the switches are reset after it, so a row
    // cannot pass on account of the one before.
    for (const Case c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}}) {
        view.setAmbientEnabled(c.enabled);
        view.setReduceMotion(c.reduce);
        power->set(c.lowPower);
        EXPECT_TRUE(view.isPaused());
        EXPECT_FALSE(driver.isRunning());
        view.setAmbientEnabled(true);
        view.setReduceMotion(false);
        power->set(false);
        EXPECT_FALSE(view.isPaused());
    }
    view.hide();
    EXPECT_FALSE(driver.isRunning());
}

TEST(BackgroundView, ANewBackgroundCrossFadesOverOnePointTwoSeconds)
{
    ManualClock clock;
    AnimationDriver driver(clock);
    AmbientMotionMonitor monitor(nullptr, nullptr);
    BackgroundView view(BackgroundID::sky, 805, &driver, &monitor);
    // With ambient motion off, the fade is what keeps the driver running, so the driver must stop
    // once the fade is over.
    view.setAmbientEnabled(false);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(320, 200);
    view.show();
    view.setBackground(BackgroundID::sage);
    EXPECT_DOUBLE_EQ(view.fadingOpacity(), 1);
    clock.at = clock.at.addingSeconds(0.6);
    driver.advance(AnimationDriver::Cadence::frame);
    EXPECT_NEAR(view.fadingOpacity(), 0.5, 1e-6);
    view.grab().toImage().save(QStringLiteral("board-renders/background-crossfade.png"));
    // 1.21 s in total, just past the 1.2 s fade, so rounding in the sums cannot leave it
    // unfinished.
    clock.at = clock.at.addingSeconds(0.61);
    driver.advance(AnimationDriver::Cadence::frame);
    EXPECT_DOUBLE_EQ(view.fadingOpacity(), 0);
    EXPECT_FALSE(driver.isRunning());
}
