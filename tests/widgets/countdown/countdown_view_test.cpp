#include "support/face_render.h"
#include "widgets/items/countdown_view.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

const Date target = Date::fromSeconds(1'800'000'000);

CountdownView viewWith(QString label = {})
{
    return CountdownView(CountdownPayload{target, std::move(label)}, QUuid::createUuid());
}

// Paints the face at each moment in turn, as the board's redraws would.
void redrawAt(const CountdownView &view, std::initializer_list<double> secondsFromTarget,
              bool reduceMotion = false)
{
    for (double s : secondsFromTarget) {
        PaintContext context = contextAt(target.addingSeconds(s), 1);
        context.reduceMotion = reduceMotion;
        renderFace(view, CountdownView::size, context);
    }
}

} // namespace

TEST(CountdownView, LabelText)
{
    EXPECT_EQ(CountdownView::labelText(""), "until we meet again");
    EXPECT_EQ(CountdownView::labelText("   "), "   ");
    EXPECT_EQ(CountdownView::labelText("lisbon"), "lisbon");
}

TEST(CountdownView, PulseAndWarmthFollowTheTime)
{
    EXPECT_EQ(CountdownView::scaleAt(target, target.addingSeconds(-11.5), false), 1.0);
    EXPECT_GT(CountdownView::scaleAt(target, target.addingSeconds(-10.8), false), 1.0);
    EXPECT_NEAR(CountdownView::scaleAt(target, target.addingSeconds(-4), false), 1.04, 1e-3);
    EXPECT_NEAR(CountdownView::scaleAt(target, target.addingSeconds(-10.9), true), 1.04, 1e-12);
    EXPECT_GT(CountdownView::scaleAt(target, target.addingSeconds(0.05), false), 1.0);
    EXPECT_NEAR(CountdownView::scaleAt(target, target.addingSeconds(5), false), 1.0, 1e-3);
    EXPECT_EQ(CountdownView::scaleAt(target, target.addingSeconds(5), true), 1.0);

    // Exactly 48 hours left is still cream; the pink eases in after it.
    EXPECT_EQ(CountdownView::hotAt(target, target.addingSeconds(-172800)), 0.0);
    EXPECT_GT(CountdownView::hotAt(target, target.addingSeconds(-172799.5)), 0.0);
    EXPECT_EQ(CountdownView::hotAt(target, target.addingSeconds(-172798)), 1.0);
    EXPECT_EQ(CountdownView::hotAt(target, target.addingSeconds(3)), 1.0);
}

TEST(CountdownView, ArrivalSeenInViewBurstsOnce)
{
    CountdownView view = viewWith();
    int taps = 0;
    view.onHaptic = [&taps] { ++taps; };
    redrawAt(view, {-3, -2, -1, -0.4, 0.6});
    EXPECT_EQ(view.burstCount(), 1);
    EXPECT_EQ(view.hapticCount(), 1);
    EXPECT_EQ(taps, 1);
    // The spray asks for frames until it is over, then the face is still.
    const PaintContext during = contextAt(target.addingSeconds(0.7), 1);
    ASSERT_TRUE(view.nextChange(during));
    EXPECT_NEAR(view.nextChange(during)->secondsSince(during.now), 1.0 / 60, 1e-6);
    EXPECT_FALSE(view.nextChange(contextAt(target.addingSeconds(3), 1)));

    // Moving the target back and arriving again is silent for this face.
    view.setCountdown(CountdownPayload{target.addingSeconds(10), {}});
    redrawAt(view, {5, 9, 10.5});
    EXPECT_EQ(view.burstCount(), 1);
    EXPECT_EQ(view.hapticCount(), 1);
}

TEST(CountdownView, NoBurstForAFaceFirstShownArrivedOrSeenLate)
{
    CountdownView arrived = viewWith();
    redrawAt(arrived, {2, 3, 4});
    EXPECT_EQ(arrived.burstCount(), 0);
    EXPECT_EQ(arrived.hapticCount(), 0);

    // Unseen when the target passed and seen 20 s later: the tap, no spray.
    CountdownView late = viewWith();
    redrawAt(late, {-1, 20});
    EXPECT_EQ(late.hapticCount(), 1);
    EXPECT_EQ(late.burstCount(), 0);

    // With less motion the spray is not drawn, but still counts as played.
    CountdownView calm = viewWith();
    redrawAt(calm, {-1, 0.5}, true);
    EXPECT_EQ(calm.burstCount(), 1);
    PaintContext calmContext = contextAt(target.addingSeconds(0.6), 1);
    calmContext.reduceMotion = true;
    EXPECT_FALSE(calm.nextChange(calmContext));
}

TEST(CountdownView, RedrawsOnEachWholeSecondOnlyWhileSeen)
{
    const CountdownView view = viewWith();
    const PaintContext far = contextAt(target.addingSeconds(-3 * 86400 - 5.3), 1);
    ASSERT_TRUE(view.nextChange(far));
    // With motion on, the numbers' roll starts from where they stand: its
    // first frame comes a roll frame (50 ms) after the second drops. With
    // motion off the new count is drawn the moment it drops.
    EXPECT_NEAR(view.nextChange(far)->secondsSince(far.now), 0.35, 1e-6);
    PaintContext farStill = far;
    farStill.reduceMotion = true;
    EXPECT_NEAR(view.nextChange(farStill)->secondsSince(far.now), 0.3, 1e-6);
    EXPECT_FALSE(view.nextChange(contextAt(far.now, 1, true)));
    // Motion switched off on a seen board: the seconds still count, the
    // final stretch's spring does not run.
    PaintContext still = contextAt(target.addingSeconds(-10.8), 1);
    still.animationsPaused = true;
    still.reduceMotion = true;
    ASSERT_TRUE(view.nextChange(still));
    EXPECT_NEAR(view.nextChange(still)->secondsSince(still.now), 0.8, 1e-6);
    // Arrived long ago: nothing changes any more.
    EXPECT_FALSE(view.nextChange(contextAt(target.addingSeconds(600), 1)));
}

TEST(CountdownView, RendersEachState)
{
    struct State {
        const char *name;
        double secondsFromTarget;
        bool pink;
    };
    const std::vector<State> states = {
        {"countdown-far", -9 * 86400 - 3 * 3600 - 125, false},
        {"countdown-warm", -26 * 3600 - 61, true},
        {"countdown-final", -6.5, true},
        {"countdown-arrived", 30, true},
    };
    for (const State &state : states) {
        const CountdownView view =
            viewWith(state.name == std::string("countdown-far") ? "lisbon, at last" : "");
        const QImage image =
            renderFace(view, CountdownView::size, contextAt(target.addingSeconds(state.secondsFromTarget)));
        saveRender(image, state.name);
        // Near the bottom-left corner the card shows its fill.
        const QColor fill = pixel(image, 16, 150);
        EXPECT_EQ(fill.red() > fill.green() + 12, state.pink) << state.name;
        // The readout is drawn across the middle in ink or thread red.
        int inked = 0;
        for (int x = 40; x < 560; ++x)
            for (int y = 70; y < 150; ++y)
                inked += pixel(image, x, y).green() < 120;
        EXPECT_GT(inked, 400) << state.name;
    }
}

// The numbers roll on the tick spring as each whole second drops, and the
// readout gives way to the arrival words the same way; the settled frame is
// the one drawn with less motion, which asks for no frames.
TEST(CountdownView, NumbersRollAndSettle)
{
    struct Case {
        const char *name;
        double drop; // seconds from the target when the change happens
        // Turning warm, the card's paper still cross-fades with less motion.
        bool paperFades = false;
    };
    for (const Case &c : {Case{"a second drops", -100}, Case{"arrival", 0}, Case{"a minute turns", -60},
                          Case{"turning warm", -double(CountdownFormatter::warmThresholdSeconds), true}}) {
        SCOPED_TRACE(c.name);
        const auto frame = [](double s, bool reduceMotion) {
            const CountdownView view = viewWith();
            PaintContext context = contextAt(target.addingSeconds(s), 1);
            context.reduceMotion = reduceMotion;
            return renderFace(view, CountdownView::size, context);
        };
        const double mid = c.drop + 0.06;
        const double end = c.drop + 0.9;
        EXPECT_LT(CountdownView::tickAt(target, target.addingSeconds(mid)), 1);
        EXPECT_EQ(CountdownView::tickAt(target, target.addingSeconds(end)), 1);
        const QImage midFrame = frame(mid, false);
        saveRender(midFrame, QStringLiteral("countdown-rolling-%1").arg(int(-c.drop)));
        EXPECT_NE(midFrame, frame(mid, true));
        // Mid-roll the old numbers are still fading out and the new ones in:
        // about as much ink on the card as once they settle, none lost.
        const auto ink = [](const QImage &image) {
            const QRgb paper = image.pixel(16, image.height() - 16);
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    count += std::abs(qRed(p) - qRed(paper)) + std::abs(qGreen(p) - qGreen(paper)) +
                                 std::abs(qBlue(p) - qBlue(paper)) >
                             90;
                }
            return count;
        };
        EXPECT_GT(ink(midFrame), 0.75 * ink(frame(end, false)));
        EXPECT_EQ(frame(end, false), frame(end, true));

        const CountdownView view = viewWith();
        PaintContext context = contextAt(target.addingSeconds(mid), 1);
        const auto next = view.nextChange(context);
        ASSERT_TRUE(next);
        EXPECT_LE(next->secondsSince(context.now), 1.0 / 20 + 1e-9);
        if (c.drop < 0 && !c.paperFades) {
            // The roll's last twentieth, well under a pixel, is one step: the
            // frame after the tail's first is the settled one, this second.
            const PaintContext tail = contextAt(target.addingSeconds(c.drop + 0.15), 1);
            const auto last = view.nextChange(tail);
            ASSERT_TRUE(last);
            EXPECT_EQ(CountdownView::tickAt(target, *last), 1);
            EXPECT_LT(last->secondsSince(tail.now), 0.15);
        }
        context.reduceMotion = true;
        const auto still = view.nextChange(context);
        if (!c.paperFades) {
            EXPECT_TRUE(!still || still->secondsSince(context.now) > 0.5);
        }
    }
}
