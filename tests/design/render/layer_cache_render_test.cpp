// A layer drawn from the cache is the same picture a fresh render draws, at
// every scale, turn and place; and only what differs is rendered again.
#include "render_support.h"

#include "design/glass_button_style.h"
#include "design/soft_shadow.h"
#include "design/tokens.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillet;

namespace {

const Shadow shadows[] = {DS::Glass::frostedShadow, {Rgba::black(0.3), 3, 1.5, 0.5}};

void drawCard(QPainter &p, const QRectF &card)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xc9, 0x4a, 0x66, 200));
    p.setPen(QPen(Qt::white, 0.8));
    p.drawRoundedRect(card, 9, 9);
}

QImage render(const QTransform &transform, const QRectF &card, LayerCache *cache)
{
    QImage image = test::blankImage(260, 200);
    QPainter painter(&image);
    painter.setTransform(transform);
    const auto draw = [&](QPainter &p) { drawCard(p, card); };
    if (cache)
        cache->paint(painter, 7, card, {shadows[0], shadows[1]}, draw);
    else
        SoftShadow::paintLayerUncached(painter, card, {shadows[0], shadows[1]}, draw);
    return image;
}

} // namespace

TEST(LayerCache, DrawsWhatAFreshRenderDraws)
{
    struct Case {
        const char *name;
        QTransform transform;
    };
    const Case cases[] = {
        {"unscaled", QTransform()},
        {"at 2x", QTransform::fromScale(2, 2)},
        {"at 1.5x, moved by a fraction", QTransform::fromTranslate(0.25, 0.5).scale(1.5, 1.5)},
        {"turned", QTransform().translate(120, 20).rotate(17)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LayerCache cache(8);
        // First where it is rendered, then moved by whole pixels at every
        // scale here (the same fraction of a pixel): both from the one kept layer.
        for (const QPointF &at : {QPointF(30, 30), QPointF(34, 38)}) {
            const QRectF card(at, QSizeF(64, 26));
            EXPECT_EQ(render(c.transform, card, &cache), render(c.transform, card, nullptr));
        }
        EXPECT_EQ(cache.size(), 1);
    }
}

TEST(LayerCache, KeepsOneLayerPerScaleAndPlaceOnThePixelGrid)
{
    LayerCache cache(3);
    const QRectF card(30, 30, 64, 26);
    render(QTransform::fromScale(2, 2), card, &cache);
    render(QTransform::fromScale(2, 2), card.translated(10, 10), &cache); // same phase
    EXPECT_EQ(cache.size(), 1);
    render(QTransform::fromScale(2.04, 2.04), card, &cache);               // hovered
    render(QTransform::fromScale(2, 2), card.translated(0.25, 0), &cache); // a new phase
    EXPECT_EQ(cache.size(), 3);
    render(QTransform::fromScale(1.92, 1.92), card, &cache); // pressed: the oldest goes
    EXPECT_EQ(cache.size(), 3);
}

TEST(LayerCache, OneLayerServesEveryTurnAtAScale)
{
    LayerCache cache(8);
    const QRectF card(30, 30, 64, 26);
    for (const double turn : {17.0, -30.0, 90.0}) {
        SCOPED_TRACE(turn);
        const QTransform turned = QTransform().translate(120, 20).rotate(turn).scale(2, 2);
        EXPECT_EQ(render(turned, card, &cache), render(turned, card, nullptr));
    }
    EXPECT_EQ(cache.size(), 1);
    // Upright, or turned at another scale, it is another layer.
    render(QTransform::fromScale(2, 2), card, &cache);
    render(QTransform().translate(120, 20).rotate(17).scale(1.5, 1.5), card, &cache);
    EXPECT_EQ(cache.size(), 3);
}

TEST(LayerCache, KeepsItsImagesWithinItsBytesAndAlwaysTheNewest)
{
    const QRectF card(30, 30, 64, 26);
    LayerCache sizing(8);
    render(QTransform(), card, &sizing);
    const qsizetype one = sizing.bytes();
    ASSERT_GT(one, 0);

    // Room for two layers of this size: the third pushes out the oldest.
    LayerCache cache(8, 2 * one + one / 2);
    for (const double dx : {0.0, 0.25, 0.5})
        render(QTransform(), card.translated(dx, 0), &cache);
    EXPECT_EQ(cache.size(), 2);
    EXPECT_LE(cache.bytes(), 2 * one + one / 2);
    // A layer larger than the whole budget is still drawn and kept alone.
    render(QTransform::fromScale(3, 3), card, &cache);
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(render(QTransform::fromScale(3, 3), card, &cache),
              render(QTransform::fromScale(3, 3), card, nullptr));
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0);
}

TEST(GlassButtonFrames, StatesKeepTheirScalesAndAnimationStepsArePrepared)
{
    using S = GlassButtonStyle;
    for (double exact : {1.0, S::targetScale({true, true, true}), S::targetScale({false, true, true})})
        EXPECT_EQ(S::preparedScale(exact), exact);
    EXPECT_DOUBLE_EQ(S::preparedScale(1.0132), 1.015);
    EXPECT_DOUBLE_EQ(S::preparedScale(0.9671), 0.965);
    EXPECT_TRUE(std::isnan(S::preparedScale(std::nan(""))));

    // A frame of the hover animation drawn from a prepared picture looks
    // like one drawn at its exact scale: the same box to within a pixel.
    const S style = S::primary();
    const QString label = QStringLiteral("send it");
    const QSizeF size = style.sizeFor(label);
    const auto box = [&](std::optional<double> scale) {
        QImage image = test::blankImage(int(size.width() * 2 + 160), int(size.height() * 2 + 160));
        QPainter painter(&image);
        painter.scale(2, 2);
        style.paint(painter, QRectF(QPointF(40, 40), size), label, {}, scale);
        return test::opaqueBounds(image, 160);
    };
    const QRect prepared = box(1.0132);
    const QRect exact = box(1.015);
    EXPECT_EQ(prepared, exact);
    EXPECT_GT(prepared.width(), box(1.0).width());
}

namespace {

// A child widget that paints one layer at its own origin.
class LayerChild : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        SoftShadow::paintLayerUncached(p, QRectF(10, 10, 40, 30), {DS::Glass::frostedShadow},
                                       [](QPainter &q) { q.fillRect(QRectF(10, 10, 40, 30), Qt::red); });
    }
};

} // namespace

TEST(LayerCacheRender, AChildWidgetsLayerLandsAtItsOwnPlace)
{
    QWidget window;
    window.resize(200, 160);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::white));
    LayerChild child(&window);
    child.setGeometry(60, 50, 100, 80);
    const QImage grabbed = window.grab().toImage();
    // Inside the card, in the window's coordinates.
    EXPECT_EQ(grabbed.pixelColor(60 + 30, 50 + 25), QColor(Qt::red));
    // Where the child's offset would put it if counted twice.
    EXPECT_NE(grabbed.pixelColor(120 + 30, 100 + 25), QColor(Qt::red));
}
