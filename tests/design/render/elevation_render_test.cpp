/*
 * Paints a card at rest and held, then checks its position and shadow by reading pixels. Both
 * renders are also saved for viewing.
 */
#include "render_support.h"

#include "design/elevation.h"
#include "design/soft_shadow.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// The card covers rows 50 to 149 before any lift, which the rows probed below depend on.
QImage renderCard(bool hovering, bool staged, bool held)
{
    QImage image = test::blankImage(200, 200);
    QPainter painter(&image);
    const QRectF card(50, 50, 100, 100);
    SoftShadow::paintElevated(painter, card, boardElevation(hovering, staged, held),
                              [&](QPainter &p) { p.fillRect(card, QColor(0xf7, 0xdf, 0xa6)); });
    painter.end();
    return image;
}

} // namespace

TEST(ElevationRender, LiftAndShadowsFollowTheState)
{
    const QImage rest = renderCard(false, false, false);
    const QImage held = renderCard(true, true, true);
    test::saveRender(rest, QStringLiteral("elevation-rest"));
    test::saveRender(held, QStringLiteral("elevation-held"));

    // At rest the card stays put; held, it rises by 5.
    EXPECT_EQ(test::opaqueBounds(rest, 250), QRect(50, 50, 100, 100));
    // The threshold of 250 leaves the translucent shadow out of the box.
    EXPECT_EQ(test::opaqueBounds(held, 250), QRect(50, 45, 100, 100));
    // The shadow falls below the card, and the held shadow reaches much further.
    EXPECT_GT(test::alphaAt(rest, 100, 152), 0);
    EXPECT_EQ(test::alphaAt(rest, 100, 175), 0);
    EXPECT_GT(test::alphaAt(held, 100, 175), 0);
    // Rows 152 and 47 are equally far from the card's edges, so the difference comes from the
    // shadow's downward offset.
    EXPECT_GT(test::alphaAt(rest, 100, 152), test::alphaAt(rest, 100, 47));
}
