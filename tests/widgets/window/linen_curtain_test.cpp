#include "core/window/window_uniforms.h"
#include "design/tokens.h"
#include "widgets/window/linen_curtain.h"
#include "widgets/window/window_pixels.h"
#include "widgets/window/window_shaders.h"
#include "window_fixtures.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

using namespace quillet;

namespace {

constexpr Date noon{1'734'350'400}; // 2024-12-16 12:00 UTC
const double stepLength = LinenCurtain::stepSeconds;

LinenCurtain curtainOn(int side)
{
    const WindowLayout layout(QSizeF(1920, 1080), {},
                              WindowLayout::Measures{34, 50, 52, 26, 26, 36, 21, 16, {0.3}, 1});
    const WindowLight light(layout, std::nullopt, noon, 12);
    const QRectF reach = WindowUniforms::curtainReach(layout.size, side, layout.unit);
    return LinenCurtain(layout.size, reach, WindowUniforms::curtain(layout, side, light, {}, reach.left()));
}

// What lies beneath the cloth: a ramp, so that laying the hem and the
// gathered edge over it shows any difference in their opacity.
QImage beneath(QImage::Format format, qreal scale)
{
    static std::map<std::pair<int, qreal>, QImage> made;
    QImage &image = made[{int(format), scale}];
    if (image.isNull()) {
        image = QImage(QSize(1920, 1080) * scale, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x / 3) % 256, (y / 2) % 256, (x + y) % 256);
        }
        image = image.convertToFormat(format);
        image.setDevicePixelRatio(scale);
    }
    QImage copy = image;
    copy.detach();
    return copy;
}

// The cloth as it was always drawn: the exact cloth of the moment, grown to
// the device's pixels whole and laid over what lies beneath.
QImage drawnWhole(const LinenCurtain &curtain, Date at, QImage::Format format, qreal scale)
{
    QImage image = beneath(format, scale);
    const QImage cloth = CpuWindowShaders::shared().curtain(curtain.screen(), curtain.reach(), scale / 4,
                                                            curtain.air(at, true), DS::Window::linen);
    QImage grown(cloth.size() * 4, QImage::Format_ARGB32_Premultiplied);
    WindowPixels::growFourfoldRows(cloth, grown.bits(), grown.bytesPerLine(), 0, cloth.height());
    const QRectF reach = curtain.reach();
    const QPointF corner(std::round(reach.left() * scale) / scale, std::round(reach.top() * scale) / scale);
    grown = grown.copy(0, 0, std::min(grown.width(), int(std::ceil(reach.width() * scale))),
                       std::min(grown.height(), int(std::ceil(reach.height() * scale))));
    grown.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.drawImage(corner, grown);
    return image;
}

// The largest difference of any channel of any pixel.
int worstDifference(const QImage &a, const QImage &b)
{
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < left.height(); ++y) {
        const uchar *p = left.constScanLine(y), *q = right.constScanLine(y);
        for (int i = 0; i < 4 * left.width(); ++i)
            worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

double areaOf(const std::vector<QRectF> &areas)
{
    double sum = 0;
    for (const QRectF &area : areas)
        sum += area.width() * area.height();
    return sum;
}

} // namespace

// A breath and a half of steps, each painted only where the curtain asks, as
// the window system would: what is seen never lies more than a colour level
// from the cloth drawn whole at that step, and most of the cloth is not
// painted again at every step.
TEST(LinenCurtain, BreathingPaintsOnlyWhatMovedAndStaysWithinALevelOfTheWholeCloth)
{
    struct Case {
        int side;
        qreal scale;
        QImage::Format format; // ARGB32 is not written straight into
    };
    const Case cases[] = {
        {0, 1, QImage::Format_RGB32},
        {1, 1, QImage::Format_ARGB32_Premultiplied},
        {0, 1, QImage::Format_ARGB32},
        {1, 2, QImage::Format_RGB32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "side " << c.side << " scale " << c.scale << " format " << c.format);
        LinenCurtain curtain = curtainOn(c.side);
        const auto *shaders = &CpuWindowShaders::shared();
        const QImage under = beneath(c.format, c.scale);
        QImage shown = under.copy();
        Date at = LinenCurtain::step(noon);
        ASSERT_EQ(curtain.breathe(shaders, at, true, c.scale), std::vector<QRectF>{curtain.clothArea()});
        {
            QPainter painter(&shown);
            curtain.paint(painter, shaders, at, true, c.scale);
        }
        ASSERT_LE(worstDifference(shown, drawnWhole(curtain, at, c.format, c.scale)), 0);
        // A whole breath for the first, a few steps for the others.
        const int steps = &c == cases ? int(LinenCurtain::breathSteps) : 8;
        double asked = 0;
        for (int step = 0; step < steps; ++step) {
            at = Date{at.secondsSince1970 + stepLength};
            const std::vector<QRectF> areas = curtain.breathe(shaders, at, true, c.scale);
            asked += areaOf(areas);
            QRegion region;
            for (const QRectF &area : areas) {
                EXPECT_TRUE(curtain.clothArea().contains(area));
                region += area.toAlignedRect().adjusted(-1, -1, 1, 1);
            }
            // What lies beneath is painted again first, as the window's own
            // layers are.
            QPainter painter(&shown);
            painter.setClipRegion(region);
            painter.drawImage(QPointF(0, 0), under);
            painter.setClipping(false);
            WindowPixels::eachRectangle(
                painter, region, [&](const QRectF &) { curtain.paint(painter, shaders, at, true, c.scale); });
            painter.end();
            ASSERT_LE(worstDifference(shown, drawnWhole(curtain, at, c.format, c.scale)), 1)
                << "step " << step;
        }
        // Every step used to paint the whole cloth again. A step of a
        // twenty-fourth of a breath moves most of the cloth by a level, but
        // not all of it.
        if (&c == cases) {
            EXPECT_LT(asked, 0.8 * steps * areaOf({curtain.clothArea()}));
        }
    }
    test::saveRender(drawnWhole(curtainOn(0), noon, QImage::Format_RGB32, 1),
                     QStringLiteral("curtain-breathing"));
}

// Inside a window the painter paints on the window's own picture, moved by
// where the widget sits and clipped to what the window system asked for:
// the cloth grown straight into it lands where it is drawn and nowhere else.
TEST(LinenCurtain, GrowsStraightIntoAWindowOnlyWhereItWasAskedToPaint)
{
    struct Backdrop final : QWidget {
        LinenCurtain curtain = curtainOn(1);
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.translate(-std::floor(curtain.reach().left()) + 10, 0);
            curtain.paint(painter, &CpuWindowShaders::shared(), noon, true, 1);
        }
    };
    QWidget window;
    window.resize(1200, 1100);
    Backdrop backdrop;
    backdrop.setParent(&window);
    backdrop.setGeometry(30, 20, 1100, 1080);

    QImage shown(window.size(), QImage::Format_RGB32);
    shown.fill(Qt::magenta);
    const QRegion asked = QRegion(100, 200, 700, 60) + QRegion(500, 600, 300, 200);
    // The region's top left lands at the offset given.
    backdrop.render(&shown, QPoint(30, 20) + asked.boundingRect().topLeft(), asked, QWidget::RenderFlags());

    // The cloth alone, drawn whole where the widget puts it.
    QImage expected(window.size(), QImage::Format_RGB32);
    expected.fill(Qt::magenta);
    {
        QImage cloth(backdrop.size(), QImage::Format_RGB32);
        cloth.fill(Qt::magenta);
        QPainter painter(&cloth);
        painter.translate(-std::floor(backdrop.curtain.reach().left()) + 10, 0);
        LinenCurtain whole = curtainOn(1);
        whole.paint(painter, &CpuWindowShaders::shared(), noon, true, 1);
        painter.end();
        QPainter onto(&expected);
        onto.setClipRegion(asked.translated(30, 20));
        onto.drawImage(30, 20, cloth);
    }
    EXPECT_EQ(worstDifference(shown, expected), 0);
    EXPECT_EQ(shown.pixel(5, 5), QColor(Qt::magenta).rgb());
    EXPECT_EQ(shown.pixel(30 + 120, 20 + 300), QColor(Qt::magenta).rgb()); // cloth, but not asked for
    EXPECT_NE(shown.pixel(30 + 120, 20 + 230), QColor(Qt::magenta).rgb());
}

// Each grown pixel, worked out alone: the mix of the two nearest old rows and
// columns in eighths each (3:5, 1:7, 7:1, 5:3 by where it falls), edges held,
// rounded once from 64ths.
QImage grownOneByOne(const QImage &small)
{
    static constexpr int near[4] = {5, 7, 7, 5};
    static constexpr int far[4] = {3, 1, 1, 3};
    QImage grown(small.size() * 4, QImage::Format_ARGB32_Premultiplied);
    const int w = small.width(), h = small.height();
    for (int y = 0; y < grown.height(); ++y)
        for (int x = 0; x < grown.width(); ++x) {
            const int m = y / 4, p = y % 4, k = x / 4, q = x % 4;
            const int otherRow = std::clamp(p < 2 ? m - 1 : m + 1, 0, h - 1);
            const int otherColumn = std::clamp(q < 2 ? k - 1 : k + 1, 0, w - 1);
            int channels[4];
            for (int c = 0; c < 4; ++c) {
                const auto at = [&](int col, int row) { return small.constScanLine(row)[4 * col + c]; };
                const int sum = near[p] * (near[q] * at(k, m) + far[q] * at(otherColumn, m)) +
                                far[p] * (near[q] * at(k, otherRow) + far[q] * at(otherColumn, otherRow));
                channels[c] = (sum + 32) >> 6;
            }
            std::memcpy(grown.scanLine(y) + 4 * x,
                        std::array<uchar, 4>{uchar(channels[0]), uchar(channels[1]), uchar(channels[2]),
                                             uchar(channels[3])}
                            .data(),
                        4);
        }
    return grown;
}

// Growing a part of the picture gives the same pixels as growing it whole,
// and those are the smooth mix worked out pixel by pixel.
TEST(WindowPixels, GrowingAPartMatchesGrowingTheWhole)
{
    QImage small(37, 23, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) {
            const int a = (x * 37 + y * 11) % 256;
            small.setPixel(x, y, qRgba((x * 7) % (a + 1), (y * 13) % (a + 1), (x * y) % (a + 1), a));
        }
    QImage whole(small.size() * 4, QImage::Format_ARGB32_Premultiplied);
    WindowPixels::growFourfoldRows(small, whole.bits(), whole.bytesPerLine(), 0, small.height());
    EXPECT_EQ(whole, grownOneByOne(small));
    for (const QRect &part : {QRect(0, 0, 148, 92), QRect(0, 0, 1, 1), QRect(147, 91, 1, 1),
                              QRect(3, 5, 61, 17), QRect(130, 2, 18, 90), QRect(1, 40, 6, 3)}) {
        QImage grown(part.size(), QImage::Format_ARGB32_Premultiplied);
        WindowPixels::growFourfold(small, part, grown.bits(), grown.bytesPerLine());
        EXPECT_EQ(grown, whole.copy(part))
            << part.x() << "," << part.y() << " " << part.width() << "×" << part.height();
    }
}

// The region that covers many areas is the one they make added one by one.
TEST(WindowPixels, CoveringJoinsAreasAsAddingThemOneByOne)
{
    std::vector<QRectF> areas;
    for (int i = 0; i < 301; ++i) // overlapping, touching, fractional and empty
        areas.emplace_back(QPointF((i * 37) % 500 + 0.25 * (i % 3), (i * 53) % 300 - 0.5),
                           QSizeF((i % 5) * 9.5, (i % 7) * 4.25));
    for (const int margin : {0, 1}) {
        QRegion oneByOne;
        for (const QRectF &area : areas)
            if (!area.isEmpty())
                oneByOne += area.toAlignedRect().adjusted(-margin, -margin, margin, margin);
        EXPECT_EQ(WindowPixels::covering(areas, margin), oneByOne) << "margin " << margin;
    }
    EXPECT_TRUE(WindowPixels::covering({}).isEmpty());
}
