#include "widgets/support/banded_paint.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace quillet {
namespace {

// A translucent picture, turned and scaled as an item on the board is.
QImage picture()
{
    QImage image(300, 220, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = 90 + (x * 3 + y * 5) % 166;
            image.setPixel(x, y, qRgba((x * 7) % (a + 1), (y * 11) % (a + 1), (x + y) % (a + 1), a));
        }
    return image;
}

// Paints the picture under the window system's clip `region` into a grey
// ground, in bands or not; answers how many times it was drawn.
int paintUnder(QImage &target, const QRegion &region, bool inBands)
{
    target.fill(QColor(120, 130, 140));
    target.paintEngine()->setSystemClip(region);
    const QImage shown = picture();
    int draws = 0;
    {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(400.5, 260.25);
        painter.rotate(-3.5);
        painter.scale(1.08, 1.08);
        const QRectF drawn(-150, -110, 300, 220);
        const auto draw = [&] {
            ++draws;
            painter.drawImage(drawn, shown);
        };
        if (inBands)
            paintInBands(painter, drawn, draw);
        else
            draw();
    }
    target.paintEngine()->setSystemClip(QRegion());
    return draws;
}

// How many pixels of two pictures lie more than two colour levels apart.
int pixelsApart(const QImage &a, const QImage &b)
{
    int apart = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            apart += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                               std::abs(qBlue(p) - qBlue(q))}) > 2;
        }
    return apart;
}

// Under a clip of many small areas, as a breathing curtain asks for, the
// picture drawn in short bands is the picture drawn at once there: no row
// left out, none blended twice. (Qt's own sampling moves by a level or two
// with where a span of pixels starts, and it may take or leave a pixel on the
// picture's turned edge; a row out or twice over is a whole row of pixels.)
TEST(PaintInBands, DrawsUnderManyAreasAsAtOnce)
{
    QRegion many;
    for (int column = 0; column < 12; ++column)
        for (int run = 0; run < 6; ++run)
            many += QRect(200 + column * 37, 100 + run * 61 + column % 3 * 7, 30, 20 + (column * run) % 45);
    for (const QRegion &region : {many, QRegion(QRect(180, 90, 500, 340))}) {
        QImage atOnce(800, 520, QImage::Format_ARGB32_Premultiplied);
        QImage inBands = atOnce;
        paintUnder(atOnce, region, false);
        EXPECT_GT(paintUnder(inBands, region, true), 1); // in short bands
        EXPECT_LE(pixelsApart(inBands, atOnce), 4) << region.rectCount() << " areas";
    }
    // One short area, or no clip of the window system's: drawn once.
    QImage target(800, 520, QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(paintUnder(target, QRegion(QRect(300, 200, 100, 3)), true), 1);
    EXPECT_EQ(paintUnder(target, QRegion(), true), 1);
    // Nothing of it may be painted there: not drawn at all.
    EXPECT_EQ(paintUnder(target, QRegion(QRect(0, 0, 20, 20)), true), 0);
}

} // namespace
} // namespace quillet
