/*
 * Checks the mapping between the virtual canvas and a view: first how a view rectangle is turned
 * into a scale and an offset, then how such a transform carries points, lengths and rectangles
 * both ways. The numbers rest on a canvas of 1600 by 1000. Views without area and exact equality
 * get tests of their own.
 */
#include "core/geometry/canvas_transform.h"
#include "core/geometry/virtual_canvas.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillet;

TEST(VirtualCanvas, FitAndFill)
{
    // Fit takes the smaller of the two side ratios and fill the larger, and both centre the
    // canvas. For 800 by 800 the ratios are 0.5 and 0.8: fit leaves 800 - 500 = 300 of height, so
    // y is 150, while fill is 1280 wide, so x is (800 - 1280) / 2 = -240.
    const struct {
        QRectF view;
        double fitScale, fitX, fitY;
        double fillScale, fillX, fillY;
    } cases[] = {
        {QRectF(0, 0, 800, 800), 0.5, 0, 150, 0.8, -240, 0},
        {QRectF(0, 0, 1600, 1000), 1, 0, 0, 1, 0, 0},
        {QRectF(100, 50, 3200, 1000), 1, 900, 50, 2, 100, -450},
    };
    for (const auto &c : cases) {
        const CanvasTransform fit = VirtualCanvas::aspectFit(c.view);
        EXPECT_EQ(fit, CanvasTransform(c.fitScale, QPointF(c.fitX, c.fitY)));
        const CanvasTransform fill = VirtualCanvas::aspectFill(c.view);
        EXPECT_EQ(fill, CanvasTransform(c.fillScale, QPointF(c.fillX, c.fillY)));
    }
}

TEST(VirtualCanvas, AnEmptyViewGivesAZeroScaleThatNeverDivides)
{
    using Maker = CanvasTransform (*)(const QRectF &);
    const struct {
        Maker make;
        QRectF view;
    } cases[] = {
        {VirtualCanvas::aspectFit, QRectF(10, 20, 0, 500)},  {VirtualCanvas::aspectFit, QRectF(10, 20, 500, 0)},
        {VirtualCanvas::aspectFill, QRectF(10, 20, 0, 0)},   {VirtualCanvas::aspectFit, QRectF(10, 20, -5, 500)},
        {VirtualCanvas::aspectFill, QRectF(10, 20, -5, -5)},
    };
    for (const auto &c : cases) {
        const CanvasTransform t = c.make(c.view);
        EXPECT_EQ(t.scale(), 0);
        EXPECT_EQ(t.offset(), QPointF(10, 20));
        EXPECT_EQ(t.virtualPoint(QPointF(300, 400)), QPointF(0, 0));
        EXPECT_EQ(t.virtualLength(50), 0);
        EXPECT_EQ(t.virtualRect(QRectF(1, 2, 3, 4)), QRectF(0, 0, 0, 0));
    }
}

TEST(CanvasTransform, MapsBothWays)
{
    const CanvasTransform t(0.5, QPointF(10, 20));
    EXPECT_EQ(t.viewPoint(QPointF(100, 200)), QPointF(60, 120));
    EXPECT_EQ(t.virtualPoint(QPointF(60, 120)), QPointF(100, 200));
    // A negative side comes out positive, but the origin isn't moved to the other edge: x is 100 *
    // 0.5 + 10 = 60 and the width is 40 * 0.5 = 20.
    EXPECT_EQ(t.viewRect(QRectF(100, 200, -40, 60)), QRectF(60, 120, 20, 30));
    EXPECT_EQ(t.virtualRect(QRectF(60, 120, 20, -30)), QRectF(100, 200, 40, 60));
    EXPECT_EQ(t.viewLength(8), 4);
    EXPECT_EQ(t.virtualLength(4), 8);
    EXPECT_EQ(t.affine(), (AffineMatrix{0.5, 0, 0, 0.5, 10, 20}));
    EXPECT_EQ(t.canvasRectInView(), QRectF(10, 20, 800, 500));
    EXPECT_EQ(CanvasTransform::identity(), CanvasTransform(1, QPointF(0, 0)));
}

TEST(CanvasTransform, EqualityIsExact)
{
    EXPECT_NE(CanvasTransform(std::nan(""), QPointF()), CanvasTransform(std::nan(""), QPointF()));
    // QPointF's own comparison is fuzzy and would take 1e-13 for 0, so the offsets have to be
    // compared number by number.
    EXPECT_NE(CanvasTransform(1, QPointF(0, 1e-13)), CanvasTransform(1, QPointF(0, 0)));
    // 0.0 equals -0.0, and equal values must hash alike or a QHash or QSet would hold both.
    EXPECT_EQ(qHash(CanvasTransform(0.0, QPointF()), 1), qHash(CanvasTransform(-0.0, QPointF()), 1));
}
