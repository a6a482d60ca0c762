/*
 * Checks the red thread's timing, shape and drawing against a fixed tie moment. Each picture
 * follows from the tie and the moment asked for, so tests can paint any phase directly, without
 * playing the earlier ones. The thread grows for 2.5 s, its bow appears shortly before that ends,
 * and it fades between 5.5 and 6.7 s. The next-frame answer follows these phases, so that nothing
 * is repainted while the picture stands still.
 */
#include "design/render/render_support.h"
#include "widgets/thread/red_thread.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

const Date tied = Date::fromSeconds(1'770'000'000);

// Seconds count from the tie; negative ones ask for a moment before it.
QImage renderAt(const RedThread &thread, double seconds, QSize size = QSize(800, 500))
{
    QImage image = blankImage(size.width(), size.height());
    QPainter painter(&image);
    thread.paint(painter, tied.addingSeconds(seconds), 1);
    return image;
}

bool isThread(const QImage &image, int x, int y)
{
    // Somewhere within a couple of pixels across the line.
    for (int dy = -2; dy <= 2; ++dy) {
        const QColor c = pixel(image, x, y + dy);
        // Wants clearly red and mostly opaque pixels: one at half opacity, with an alpha near 128,
        // would not count.
        if (c.alpha() > 150 && c.red() > c.green() + 60)
            return true;
    }
    return false;
}

} // namespace

TEST(RedThread, Timeline)
{
    EXPECT_EQ(RedThread::progress(0), 0.0);
    // Half the growing time gives 1 − 0.5³ = 0.875, so the thread starts fast and slows towards
    // its end.
    EXPECT_DOUBLE_EQ(RedThread::progress(1.25), 0.875);
    EXPECT_EQ(RedThread::progress(2.5), 1.0);
    EXPECT_EQ(RedThread::progress(4), 1.0);
    // By the same cubic, 1 − (1 − 1.8215 / 2.5)³ is about 0.98: the bow comes just before the
    // thread is whole.
    EXPECT_NEAR(RedThread::bowAppears(), 1.8215, 1e-3);
    EXPECT_FALSE(RedThread::showsBow(1.82));
    EXPECT_TRUE(RedThread::showsBow(1.83));
    EXPECT_EQ(RedThread::fade(5.5), 1.0);
    // 6.1 s lies midway between 5.5 and 6.7 s, hence one half.
    EXPECT_NEAR(RedThread::fade(6.1), 0.5, 1e-12);
    EXPECT_EQ(RedThread::fade(6.7), 0.0);
    EXPECT_EQ(RedThread::elapsed(tied, tied.addingSeconds(-3)), 0.0);
    // A tie moment that is not a number counts as no time passed, so it cannot spread into the
    // drawing.
    EXPECT_EQ(RedThread::elapsed(Date::fromSeconds(std::nan("")), tied), 0.0);
    EXPECT_FALSE(RedThread::isFinished(tied, tied.addingSeconds(6.69)));
    EXPECT_TRUE(RedThread::isFinished(tied, tied.addingSeconds(6.7)));
    // Finished and mounted are separate: the thread is gone from 6.7 s but stays mounted until
    // just before 10 s.
    EXPECT_TRUE(RedThread::isMounted(tied, tied.addingSeconds(9.9)));
    EXPECT_FALSE(RedThread::isMounted(tied, tied.addingSeconds(10)));
    EXPECT_FALSE(RedThread::isMounted(std::nullopt, tied));
}

TEST(RedThread, Geometry)
{
    EXPECT_EQ(RedThread::controlPoint(CanvasTransform::identity()), QPointF(800, 669.6));
    // A shift of 100 moves the control point by 108, not 100, so it cannot be found by shifting
    // the identity's point.
    EXPECT_NEAR(RedThread::controlPoint(CanvasTransform(1, QPointF(0, 100))).y(), 777.6, 1e-9);
    const QPainterPath bow = RedThread::bowPath(CanvasTransform(0.5, QPointF(0, 0)));
    // The bow's measure at half scale: 3.4 × 13 makes it 44.2 wide, and its lowest point lies at
    // 272.5 + 26 = 298.5.
    const double r = 13;
    EXPECT_EQ(bow.elementAt(0), QPointF(400, 272.5));
    EXPECT_NEAR(bow.controlPointRect().width(), 3.4 * r, 1e-9);
    // The tails end at different depths: 1.9r on the left, 2r on the right.
    EXPECT_NEAR(bow.controlPointRect().bottom(), 272.5 + 2 * r, 1e-9);
    const RedThread thread(tied, CanvasTransform::identity());
    EXPECT_EQ(thread.tipX(0), 0.0);
    EXPECT_EQ(thread.tipX(1), 1600.0);
    EXPECT_GT(thread.tipX(0.5), 600);
    EXPECT_LT(thread.tipX(0.5), 1000);
}

TEST(RedThread, FramesOnlyWhileSomethingMoves)
{
    const RedThread thread(tied, CanvasTransform::identity());
    const auto frameAfter = [&](double s) { return thread.nextFrame(tied.addingSeconds(s), false); };
    EXPECT_NEAR(frameAfter(1)->secondsSince(tied.addingSeconds(1)), 1.0 / 60, 1e-6);
    // The thread is whole by now but the bow is still settling, so frames go on at 60 a second.
    EXPECT_NEAR(frameAfter(2.5)->secondsSince(tied.addingSeconds(2.5)), 1.0 / 60, 1e-6);
    // Still between the bow settling and the fade: one wake at the fade.
    EXPECT_EQ(frameAfter(3.5), tied.addingSeconds(5.5));
    EXPECT_NEAR(frameAfter(6)->secondsSince(tied.addingSeconds(6)), 1.0 / 60, 1e-6);
    EXPECT_FALSE(frameAfter(6.7));
    EXPECT_FALSE(frameAfter(60));
    // With the flag set no frame is asked for, even in the middle of the growth.
    EXPECT_FALSE(thread.nextFrame(tied.addingSeconds(1), true));
    // Tied in the future: nothing until the tie.
    EXPECT_EQ(frameAfter(-4), tied);
    EXPECT_TRUE(opaqueBounds(renderAt(RedThread(tied, CanvasTransform(0.5, {})), -4), 1).isEmpty());
}

TEST(RedThread, DrawsItsPhases)
{
    // Half scale fits the 1600-wide board into the 800-pixel picture.
    const RedThread thread(tied, CanvasTransform(0.5, QPointF(0, 0)));
    const QImage growing = renderAt(thread, 1);
    const QImage tiedUp = renderAt(thread, 4);
    const QImage fading = renderAt(thread, 6.1);
    saveRender(growing, "thread-growing");
    saveRender(renderAt(thread, 2.0), "thread-bow-springing");
    saveRender(tiedUp, "thread-tied");
    saveRender(fading, "thread-fading");
    // At 1 s the thread reaches past a quarter of the board, not its far end.
    EXPECT_TRUE(isThread(growing, 200, 255));
    EXPECT_FALSE(isThread(growing, 750, 207));
    // At 4 s (as after being hidden from 1 s to 4 s): whole, with the bow.
    EXPECT_TRUE(isThread(tiedUp, 750, 207));
    EXPECT_TRUE(isThread(tiedUp, 200, 255));
    // The cut-out surrounds the bow's centre, which lies at (400, 272.5) at this scale.
    EXPECT_FALSE(opaqueBounds(tiedUp.copy(380, 250, 40, 40), 200).isEmpty()) << "the bow";
    // Half faded at 6.1 s, nothing at 6.7 s.
    EXPECT_LT(pixel(fading, 200, 255).alpha() + pixel(fading, 200, 254).alpha(),
              pixel(tiedUp, 200, 255).alpha() + pixel(tiedUp, 200, 254).alpha());
    EXPECT_TRUE(opaqueBounds(renderAt(thread, 6.7), 1).isEmpty());
}
