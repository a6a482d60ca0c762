/*
 * Drives a WindowPane through a harness and checks when it renders again, what it asks of its
 * store and what it paints. Two times are in play: the pane's own time goes in with the inputs,
 * while the ManualSleeper stays at noon until a test advances it. Changes go in through the
 * inputs, size, environment or store, and the harness settles the pane before a render is judged,
 * because the result may not be there when the call returns.
 */
#include "core/support/manual_sleeper.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "widgets/support/animation_driver.h"
#include "widgets/window/composite_canvas.h"
#include "widgets/window/window_pane.h"
#include "window_fixtures.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

constexpr Date noon{1'782'043'200}; // 2026-06-21 12:00 UTC

double luminance(QRgb p)
{
    return 0.3 * qRed(p) + 0.6 * qGreen(p) + 0.1 * qBlue(p);
}

// Members are built in declared order. The pane takes the store, driver and clock, so it must stay
// below them; it is then also destroyed before them.
struct Pane {
    ManualSleeper clock{noon};
    AnimationDriver driver{clock};
    CityViewStore store;
    WindowPane pane{store, driver, clock};
    WindowPane::Inputs inputs;

    Pane()
    {
        inputs.here = placeAt(48.8566, 2.3522, QStringLiteral("Le Marais"));
        inputs.here.weather = weatherOf(1, 20);
        inputs.key = CityViewKey::make(48.8566, 2.3522, 250, false);
        inputs.now = noon;
        inputs.caption = QStringLiteral("Le Marais");
        inputs.initial = QStringLiteral("A");
        pane.setInputs(inputs);
        pane.setSize(QSizeF(860, 930));
        settle();
    }
    // Waits for the render first and runs the event loop second, so that whatever the finished
    // render queued for this thread is handled before the test reads on.
    void settle()
    {
        pane.waitForRender();
        QCoreApplication::processEvents();
    }
    void at(Date when)
    {
        inputs.now = when;
        pane.setInputs(inputs);
        settle();
    }
    // Starts from a default BoardEnvironment on each call, so a setting from an earlier call is
    // dropped unless the change sets it again.
    void setEnvironment(const std::function<void(BoardEnvironment &)> &change)
    {
        BoardEnvironment environment;
        change(environment);
        pane.setEnvironment(environment);
        settle();
    }
    QImage render()
    {
        settle();
        QImage image(860, 930, QImage::Format_ARGB32_Premultiplied);
        // Black underneath gives a spot the pane leaves unpainted a luminance of 0, so a
        // brightness check cannot pass by accident.
        image.fill(Qt::black);
        QPainter painter(&image);
        pane.paint(painter, QRectF(0, 0, 860, 930));
        painter.end();
        return image;
    }
};

} // namespace

TEST(WindowPane, CompositeIsRenderedOncePerIdentity)
{
    Pane p;
    ASSERT_TRUE(p.pane.composite());
    EXPECT_FALSE(p.pane.composite()->image.isNull());
    EXPECT_EQ(p.pane.renderCount(), 1);
    // Within the same 2-minute bucket nothing is rendered again.
    p.at(noon.addingSeconds(90));
    EXPECT_EQ(p.pane.renderCount(), 1);
    // Noon divided by 120 is exactly 14,850,360, so noon opens a bucket: 90 seconds later is still
    // inside it, 130 seconds later falls in 14,850,361.
    p.at(noon.addingSeconds(130));
    EXPECT_EQ(p.pane.renderCount(), 2);
    EXPECT_EQ(p.pane.composite()->id.bucket, qint64((noon.secondsSince1970 + 130) / 120));
}

TEST(WindowPane, WhileUnseenOnlyPhotoSizeOrLensRenderAgain)
{
    Pane p;
    p.setEnvironment([](BoardEnvironment &e) { e.isSeen = false; });
    const int before = p.pane.renderCount();
    p.at(noon.addingSeconds(600)); // a new bucket
    p.inputs.here.weather = weatherOf(63, 10);
    p.pane.setInputs(p.inputs); // new weather
    p.settle();
    EXPECT_EQ(p.pane.renderCount(), before);
    // Seen again, the waiting bucket and weather are rendered.
    p.setEnvironment([](BoardEnvironment &e) { e.isSeen = true; });
    // The time is five buckets further on and the weather has changed too, yet a single render
    // catches up with both.
    EXPECT_EQ(p.pane.renderCount(), before + 1);
    // Unseen, a new size still renders.
    p.setEnvironment([](BoardEnvironment &e) { e.isSeen = false; });
    p.pane.setSize(QSizeF(700, 930));
    p.settle();
    EXPECT_EQ(p.pane.renderCount(), before + 2);
    EXPECT_EQ(p.pane.composite()->id.width, 700);
}

TEST(WindowPane, PhotoIsShownUntilItExpiresByTheRealClock)
{
    Pane p;
    const CityPhotoRef photo = madeUpPhoto(noon.addingSeconds(-100));
    p.store.setPhoto(p.inputs.key, photo);
    p.settle();
    ASSERT_EQ(p.pane.photo(), photo);
    EXPECT_EQ(p.pane.composite()->id.photo, photo->serial());
    // The pane's own time plays no part in expiry.
    p.at(noon.addingSeconds(CityViewStore::keepFor * 2));
    EXPECT_EQ(p.pane.photo(), photo);
    // The photo was already 100 seconds old at the clock's noon, so moving that clock by keepFor
    // takes it past the limit. No new inputs follow: the clock alone must make the photo go.
    p.clock.advance(CityViewStore::keepFor);
    EXPECT_EQ(p.pane.photo(), nullptr);
    // A photo made later never passes for an earlier one.
    EXPECT_NE(madeUpPhoto(noon)->serial(), madeUpPhoto(noon)->serial());
}

TEST(WindowPane, AsksTheStoreForNewKeysPhotosAndEveryTwoMinutes)
{
    Pane p;
    QCoreApplication::processEvents();
    const qsizetype first = p.store.asked().size();
    EXPECT_EQ(first, 1);
    p.at(noon.addingSeconds(60));
    QCoreApplication::processEvents();
    EXPECT_EQ(p.store.asked().size(), first);
    // The clock has not moved here; the pane's own time passing two minutes is enough to make it
    // ask again.
    p.at(noon.addingSeconds(121));
    QCoreApplication::processEvents();
    EXPECT_EQ(p.store.asked().size(), first + 1);
    // A photo arriving is a reason to ask again even though key and time are unchanged.
    p.store.setPhoto(p.inputs.key, madeUpPhoto(p.clock.now()));
    QCoreApplication::processEvents();
    EXPECT_EQ(p.store.asked().size(), first + 2);
}

TEST(WindowPane, InlineTinyAndPictureLessPanesStoreNoPicture)
{
    Pane live;
    live.setEnvironment([](BoardEnvironment &e) { e.windowRendering = WindowRendering::inline_; });
    const int renders = live.pane.renderCount();
    live.at(noon.addingSeconds(1000));
    EXPECT_EQ(live.pane.renderCount(), renders);

    Pane tiny;
    tiny.pane.setSize(QSizeF(1, 400));
    tiny.settle();
    // A composite exists even when there is no picture in it, so its image has to be tested for
    // null separately.
    ASSERT_TRUE(tiny.pane.composite());
    EXPECT_TRUE(tiny.pane.composite()->image.isNull());

    Pane bare;
    bare.store.setHasShaders(false);
    // The new size makes the pane build another composite. The one from the constructor was made
    // while the store still had shaders.
    bare.pane.setSize(QSizeF(500, 400));
    bare.settle();
    ASSERT_TRUE(bare.pane.composite());
    EXPECT_TRUE(bare.pane.composite()->image.isNull());
}

TEST(WindowPane, GlassMovesOnlyInRainOrSnowWithAmbientMotion)
{
    struct Case {
        qint64 code;
        bool ambient;
        bool reduce;
        bool moving;
    };
    const std::vector<Case> cases = {
        {1, true, false, false},   {63, true, false, true}, {73, true, false, true},
        {63, false, false, false}, {63, true, true, false},
    };
    for (const Case &c : cases) {
        Pane p;
        p.inputs.here.weather = weatherOf(c.code, 5);
        p.pane.setInputs(p.inputs);
        p.setEnvironment([&](BoardEnvironment &e) {
            e.ambientEnabled = c.ambient;
            e.reduceMotion = c.reduce;
        });
        EXPECT_EQ(p.pane.isGlassMoving(), c.moving) << c.code << c.ambient << c.reduce;
    }
    // A fixed window clock holds the glass time still.
    Pane held;
    held.setEnvironment([](BoardEnvironment &e) { e.windowClock = Date{1'000'000'123.5}; });
    // What is left after whole cycles of 600 seconds: 1,000,000,123.5 leaves 523.5. The remainder
    // has to be taken in double, because a float near a billion moves in steps of 64 and would
    // lose the seconds.
    EXPECT_FLOAT_EQ(held.pane.glassArguments(Date{1'000'000'123.5})[2], 523.5f);
}

TEST(WindowPane, CaptionBlockSaysTheViewIsOnItsWayAndCreditsThePhoto)
{
    Pane p;
    p.store.setCapturing(p.inputs.key, true);
    const QImage waiting = p.render();
    saveRender(waiting, QStringLiteral("pane-on-its-way"));
    p.store.setPhoto(p.inputs.key, madeUpPhoto(p.clock.now(), {}));
    p.settle();
    const QImage shown = p.render();
    saveRender(shown, QStringLiteral("pane-photo"));
    p.inputs.captionEdge = WindowLayout::Edge::trailing;
    p.pane.setInputs(p.inputs);
    saveRender(p.render(), QStringLiteral("pane-trailing"));
    // The face disc sits in the bottom leading corner: 22u in, 20u up.
    const double u = std::max(0.6, 930.0 / 900);
    // With u = 930 / 900 = 1.033 the point is (43, 888): the corner offsets plus another 20u each
    // way, into the disc. It is read from the picture taken before the caption moved to the
    // trailing edge.
    const QPoint disc(int(22 * u + 20 * u), int(930 - 20 * u - 20 * u));
    EXPECT_GT(luminance(shown.pixel(disc)), 150);
}

TEST(CompositeCanvas, FixedImagesAndTheFallbackWithoutPictures)
{
    EXPECT_EQ(CompositeCanvas::emptyCity().pixel(0, 0), qRgba(0, 0, 0, 0));
    EXPECT_EQ(CompositeCanvas::emptyDepth().pixel(0, 0), qRgba(255, 255, 0, 255));
    EXPECT_GT(CompositeCanvas::moon().width(), 1); // the shipped picture, not the grey pixel
    const QImage plain = CompositeCanvas::render(nullptr, nullptr, {}, {}, QSizeF(40, 30), 1);
    EXPECT_EQ(plain.pixel(20, 15), toQColor(DS::Window::waitingSkyTop).rgba());
}
