#include "render_support.h"

#include "design/tokens.h"
#include "design/tray_icon_view.h"
#include "design/window_swatch.h"

#include <QCryptographicHash>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

using namespace quillet;
namespace W = quillet::DS::Window;

namespace {

constexpr double scale = 8;

QImage renderSwatch(const W::Style &style)
{
    QImage image = test::blankImage(int(30 * scale), int(24 * scale));
    QPainter painter(&image);
    painter.scale(scale, scale);
    WindowSwatch(style).paint(painter, QRectF(0, 0, 30, 24));
    painter.end();
    return image;
}

QColor at(const QImage &image, double x, double y)
{
    return test::pixel(image, x * scale, y * scale);
}

} // namespace

TEST(WindowSwatchRender, EachDesign)
{
    for (const W::Style &style : W::Style::all) {
        SCOPED_TRACE(QString(style.id).toStdString());
        const QImage image = renderSwatch(style);
        test::saveRender(image, QStringLiteral("window-swatch-") + QString(style.id));
        const auto palette = W::palette(style.finish);
        const QColor paint = QColor::fromRgbF(float(palette[0].r), float(palette[0].g), float(palette[0].b));

        // The swatch fills 30 × 24 with rounded corners: the very corner is clear.
        EXPECT_EQ(image.size(), QSize(240, 192));
        EXPECT_EQ(test::alphaAt(image, 0, 0), 0);
        EXPECT_EQ(at(image, 1.3, 12).alpha(), 255);

        // The frame, the meeting stile and the bar at 0.3 of the glass are paint.
        EXPECT_TRUE(test::near(at(image, 1.3, 12), paint, 3));
        EXPECT_TRUE(test::near(at(image, 15, 12), paint, 3));
        const QRectF glass = WindowSwatch::glassRect(DS::Shell::swatchSize);
        const double barY = glass.top() + 0.3 * glass.height();
        EXPECT_TRUE(test::near(at(image, 8, barY), paint, 3));

        // The glass shows the waiting sky: lighter at the bottom than at the top.
        const double quarter = glass.left() + glass.width() / 4;
        const QColor low = at(image, quarter + 2.5, glass.bottom() - 1);
        EXPECT_TRUE(test::near(low, QColor(0xe3, 0xe2, 0xdc), 16)) << low.name().toStdString();
        const QColor high = at(image, quarter + 2.5, glass.top() + 1);
        EXPECT_TRUE(test::near(high, QColor(0xa9, 0xbf, 0xd9), 20)) << high.name().toStdString();

        // Only the two-column design has a bar in the middle of each sash.
        const bool barLeft = test::near(at(image, quarter, glass.top() + 0.7 * glass.height()), paint, 3);
        const bool barRight = test::near(
            at(image, glass.center().x() + glass.width() / 4, glass.top() + 0.7 * glass.height()), paint, 3);
        EXPECT_EQ(barLeft, style.columns == 2);
        EXPECT_EQ(barRight, style.columns == 2);
    }
}

TEST(WindowSwatchRender, BarsFollowRowsAndColumns)
{
    const QSizeF size = DS::Shell::swatchSize;
    // Meeting stile and one row: two rectangles; sage adds one bar per sash.
    EXPECT_EQ(WindowSwatch::barsPath(W::Style::cream, size).toSubpathPolygons().size(), 2);
    EXPECT_EQ(WindowSwatch::barsPath(W::Style::sage, size).toSubpathPolygons().size(), 4);
    W::Style threeRows = W::Style::cream;
    threeRows.rows = {0.25, 0.5, 0.75};
    threeRows.columns = 3;
    EXPECT_EQ(WindowSwatch::barsPath(threeRows, size).toSubpathPolygons().size(), 1 + 3 + 2 * 2);
}

TEST(TrayIconRender, EveryIconDrawsInsideItsBox)
{
    constexpr double iconScale = 4;
    std::set<QByteArray> seen;
    QImage sheet =
        test::blankImage(int(DS::TrayIcon::cell * iconScale * 5), int(DS::TrayIcon::cell * iconScale * 2));
    QPainter sheetPainter(&sheet);
    int index = 0;
    for (WidgetIcon icon : allWidgetIcons) {
        SCOPED_TRACE(toString(icon).toStdString());
        const TrayIconView view(icon);
        const QImage image = view.render(iconScale);
        ASSERT_FALSE(image.isNull());
        test::saveRender(image, imageName(icon));
        sheetPainter.drawImage(QPointF((index % 5) * DS::TrayIcon::cell * iconScale,
                                       (index / 5) * DS::TrayIcon::cell * iconScale),
                               image);
        ++index;

        // Drawn 39.1 points square.
        EXPECT_EQ(image.width(), qRound(39.1 * iconScale));
        EXPECT_EQ(image.height(), image.width());
        // The corners of the box are clear; the picture stays within its
        // bleed, leaving the outermost ring of pixels clear all round.
        const int last = image.width() - 1;
        int edgeInk = 0;
        for (int i = 0; i <= last; ++i)
            edgeInk += qAlpha(image.pixel(i, 0)) + qAlpha(image.pixel(i, last)) + qAlpha(image.pixel(0, i)) +
                       qAlpha(image.pixel(last, i));
        EXPECT_EQ(edgeInk, 0);
        // A real picture: a good share of the drawing area is covered.
        const QRect box = test::opaqueBounds(image, 128);
        EXPECT_GT(box.width(), image.width() / 2);
        EXPECT_GT(box.height(), image.height() / 2);
        // Every icon is its own picture.
        seen.insert(QCryptographicHash::hash(
            QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()),
            QCryptographicHash::Sha1));
    }
    sheetPainter.end();
    test::saveRender(sheet, QStringLiteral("tray-sheet"));
    EXPECT_EQ(seen.size(), allWidgetIcons.size());
}

TEST(TrayIconRender, StretchesToRenderedWhateverTheTarget)
{
    // Painting into a larger cell still draws the picture 39.1 points square,
    // centred.
    QImage image = test::blankImage(58 * 2, 58 * 2);
    QPainter painter(&image);
    painter.scale(2, 2);
    ASSERT_TRUE(TrayIconView(WidgetIcon::music).paint(painter, QRectF(0, 0, 58, 58)));
    painter.end();
    const QRect box = test::opaqueBounds(image, 1);
    const double margin = (58 - 39.1) / 2 * 2;
    EXPECT_GE(box.left(), int(margin) - 1);
    EXPECT_LE(box.right(), int(116 - margin) + 1);
    EXPECT_EQ(TrayIconView(WidgetIcon::music).accessibleName(), QStringLiteral("music \u2014 a cassette"));
}
