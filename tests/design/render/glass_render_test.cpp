#include "render_support.h"

#include "design/glass_button_style.h"
#include "design/glass_surface.h"
#include "design/tokens.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

using namespace quillet;
using quillet::test::alphaAt;
using quillet::test::pixel;

namespace {

constexpr double scale = 2;
constexpr double pad = 40; // room for the shadow around the button

struct Rendered {
    QImage image;
    QRectF button; // in points
};

Rendered renderButton(const GlassButtonStyle &style, const QString &label, GlassButtonStyle::State state = {},
                      std::optional<double> buttonScale = std::nullopt)
{
    const QSizeF size = style.sizeFor(label);
    QImage image =
        test::blankImage(int((size.width() + 2 * pad) * scale), int((size.height() + 2 * pad) * scale));
    QPainter painter(&image);
    painter.scale(scale, scale);
    const QRectF rect(QPointF(pad, pad), size);
    style.paint(painter, rect, label, state, buttonScale);
    painter.end();
    return {image, rect};
}

QPointF toPixels(const QPointF &p)
{
    return p * scale;
}

} // namespace

TEST(GlassButtonRender, ThreeSizesQuietAndPrimary)
{
    using S = GlassButtonStyle;
    const QString label = QStringLiteral("send it");
    for (S::ControlSize size : {S::ControlSize::small, S::ControlSize::regular, S::ControlSize::large}) {
        for (S::Weight weight : {S::Weight::quiet, S::Weight::primary}) {
            const S style(weight, size);
            const S::Metrics m = S::metrics(size);
            SCOPED_TRACE(testing::Message() << "size " << int(size) << " weight " << int(weight));
            const Rendered r = renderButton(style, label);
            test::saveRender(r.image, QStringLiteral("glass-button-%1-%2")
                                          .arg(weight == S::Weight::primary ? "primary" : "quiet")
                                          .arg(int(size)));

            // Size: label width plus both margins, at least the minimum height.
            EXPECT_GE(r.button.height(), m.minHeight);
            EXPECT_GT(r.button.width(), 2 * m.margin);

            // Far outside the capsule (beyond the shadow) nothing is drawn.
            EXPECT_EQ(alphaAt(r.image, 1, 1), 0);
            EXPECT_EQ(alphaAt(r.image, r.image.width() - 2, 1), 0);
            // The capsule's round end leaves its bounding corner nearly clear:
            // only the faint shadow reaches there.
            const QPointF corner = toPixels(r.button.topLeft() + QPointF(1, 1));
            EXPECT_LT(alphaAt(r.image, corner.x(), corner.y()), 40);

            // Inside, in the margin beside the label: the role's fill.
            const QPointF inside = toPixels(QPointF(r.button.left() + m.margin / 2, r.button.center().y()));
            const QColor fill = pixel(r.image, inside.x(), inside.y());
            if (weight == S::Weight::primary) {
                EXPECT_TRUE(test::near(fill, QColor(0xc9, 0x4a, 0x66), 12)) << fill.name().toStdString();
                EXPECT_NEAR(fill.alpha(), 0.92 * 255, 14);
            } else {
                EXPECT_TRUE(test::near(fill, QColor(0xff, 0xf2, 0xeb), 24)) << fill.name().toStdString();
                EXPECT_NEAR(fill.alpha(), 0.54 * 255, 24);
            }

            // The label is drawn in its colour somewhere in the middle.
            const QColor ink = style.labelColor();
            int inkPixels = 0;
            for (int y = int(r.button.top() * scale); y < int(r.button.bottom() * scale); ++y)
                for (int x = int(r.button.left() * scale); x < int(r.button.right() * scale); ++x)
                    inkPixels +=
                        test::near(r.image.pixelColor(x, y), ink, 30) && qAlpha(r.image.pixel(x, y)) > 200;
            EXPECT_GT(inkPixels, 20);
        }
    }
}

TEST(GlassButtonRender, PressedShrinksAndDisabledFades)
{
    const GlassButtonStyle style = GlassButtonStyle::primary();
    const QString label = QStringLiteral("join the board, the two of you");
    const Rendered rest = renderButton(style, label);
    const Rendered pressed = renderButton(style, label, {true, true, true});
    const Rendered hovered = renderButton(style, label, {false, true, true});
    const QRect restBox = test::opaqueBounds(rest.image, 160);
    const QRect pressedBox = test::opaqueBounds(pressed.image, 160);
    const QRect hoveredBox = test::opaqueBounds(hovered.image, 160);
    EXPECT_NEAR(double(pressedBox.width()) / restBox.width(), 0.96, 0.01);
    EXPECT_NEAR(double(hoveredBox.width()) / restBox.width(), 1.02, 0.01)
        << restBox.width() << " " << hoveredBox.width() << " " << pressedBox.width();

    const Rendered disabled = renderButton(style, label, {false, false, false});
    test::saveRender(disabled.image, QStringLiteral("glass-button-primary-disabled"));
    const QPointF inside = toPixels(QPointF(rest.button.left() + 9, rest.button.center().y()));
    EXPECT_NEAR(alphaAt(disabled.image, inside.x(), inside.y()),
                0.45 * alphaAt(rest.image, inside.x(), inside.y()), 4);
    // A disabled primary button keeps its accent colour.
    EXPECT_TRUE(test::near(pixel(disabled.image, inside.x(), inside.y()), QColor(0xc9, 0x4a, 0x66), 14));
}

TEST(GlassSurfaceRender, BlursWhatLiesBehindAndFramesItWithARim)
{
    // Hard red and blue stripes behind a panel: through the glass they blur
    // into an even mix; beside it they stay sharp.
    const QRectF area(0, 0, 200, 120);
    QImage behind(int(area.width()), int(area.height()), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&behind);
        for (int x = 0; x < behind.width(); x += 4)
            p.fillRect(QRect(x, 0, 2, behind.height()), x % 8 ? Qt::blue : Qt::red);
        p.fillRect(QRect(0, 0, 0, 0), Qt::black);
    }
    QImage image = behind.copy();
    // Fill the gaps so the backdrop is opaque everywhere.
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        p.fillRect(image.rect(), Qt::white);
    }
    const QImage backdrop = image.copy();
    const QRectF panel(40, 30, 120, 60);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const GlassBackdrop glassBehind{backdrop, area};
        GlassSurface::paint(p, GlassSurface::roundedRect(panel, DS::Glass::corner), GlassRole::panel(),
                            &glassBehind);
    }
    test::saveRender(image, QStringLiteral("glass-panel-over-stripes"));

    // Inside: neighbouring columns look alike (blurred) and fully opaque.
    int maxStep = 0;
    for (int x = 80; x < 120; ++x)
        maxStep =
            std::max(maxStep, std::abs(image.pixelColor(x, 60).red() - image.pixelColor(x + 1, 60).red()));
    EXPECT_LT(maxStep, 12);
    EXPECT_EQ(alphaAt(image, 100, 60), 255);
    // Outside the panel the stripes are untouched.
    EXPECT_EQ(image.pixelColor(4, 110), backdrop.pixelColor(4, 110));
    // Along the top edge the light rim brightens the glass.
    const QColor top = pixel(image, 100, 30.2);
    const QColor middle = pixel(image, 100, 60);
    EXPECT_GT(top.lightness(), middle.lightness());
}

TEST(GlassSurfaceRender, WithoutABackdropTheFillAloneShows)
{
    QImage image = test::blankImage(200, 120);
    {
        QPainter p(&image);
        GlassSurface::paint(p, GlassSurface::roundedRect(QRectF(40, 30, 120, 60), DS::Glass::panelCorner),
                            GlassRole::panel());
    }
    test::saveRender(image, QStringLiteral("glass-panel-no-backdrop"));
    const QColor centre = pixel(image, 100, 60);
    EXPECT_TRUE(test::near(centre, QColor(0xff, 0xf2, 0xeb), 20)) << centre.name().toStdString();
    EXPECT_NEAR(centre.alpha(), 0.82 * 255, 18);
    // The warm shadow falls below (offset 5 down), not above.
    EXPECT_GT(alphaAt(image, 100, 97), alphaAt(image, 100, 23));
    EXPECT_EQ(alphaAt(image, 2, 2), 0);
}

TEST(GlassButtonRender, SheetOverABoardBackground)
{
    // All six buttons on the oat background, for a human look at the glass.
    using S = GlassButtonStyle;
    QImage sheet(int(520 * scale), int(200 * scale), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xe7, 0xd9, 0xc3));
    QPainter painter(&sheet);
    painter.scale(scale, scale);
    double y = 20;
    for (S::ControlSize size : {S::ControlSize::small, S::ControlSize::regular, S::ControlSize::large}) {
        double x = 20;
        for (S::Weight weight : {S::Weight::quiet, S::Weight::primary}) {
            const S style(weight, size);
            const QString label = weight == S::Weight::primary ? QStringLiteral("send to the board")
                                                               : QStringLiteral("not yet");
            const QSizeF buttonSize = style.sizeFor(label);
            style.paint(painter, QRectF(QPointF(x, y), buttonSize), label, {});
            x += buttonSize.width() + 30;
        }
        y += 60;
    }
    painter.end();
    test::saveRender(sheet, QStringLiteral("glass-buttons-on-oat"));
    // The glass stays where it was painted: the sheet's far corner is untouched.
    EXPECT_EQ(sheet.pixelColor(sheet.width() - 2, sheet.height() - 2), QColor(0xe7, 0xd9, 0xc3));
}
