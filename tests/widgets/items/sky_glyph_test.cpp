#include "face_render.h"

#include "widgets/items/sky_glyph.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillet;
using namespace quillet::test;

namespace {

constexpr Sky allSkies[] = {Sky::clear, Sky::cloud, Sky::rain, Sky::night, Sky::fog, Sky::snow, Sky::storm};

QImage renderGlyph(Sky sky, QSizeF canvas, double scale = 2)
{
    QImage image(QSize(int(canvas.width() * scale), int(canvas.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    SkyGlyph(sky, std::min(canvas.width(), canvas.height())).paint(painter, canvas);
    return image;
}

bool isInk(QColor c)
{
    return c.alpha() > 200 && c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

} // namespace

TEST(SkyGlyph, LabelsAndShapeLists)
{
    const std::vector<QString> labels{"clear", "cloudy",  "raining",     "clear night",
                                      "foggy", "snowing", "thunderstorm"};
    for (std::size_t i = 0; i < std::size(allSkies); ++i) {
        EXPECT_EQ(SkyGlyph::accessibilityLabel(allSkies[i]), labels[i]);
        EXPECT_FALSE(SkyGlyph::fills(allSkies[i]).empty());
        EXPECT_FALSE(SkyGlyph::strokes(allSkies[i]).empty());
    }
    // Rain and snow share their cloud and differ only in what falls, both blue.
    const auto rain = SkyGlyph::strokes(Sky::rain), snow = SkyGlyph::strokes(Sky::snow);
    EXPECT_EQ(rain[0].path, snow[0].path);
    EXPECT_NE(rain[1].path, snow[1].path);
    EXPECT_EQ(rain[1].color, snow[1].color);
    EXPECT_EQ(SkyGlyph::fills(Sky::rain)[0].path, SkyGlyph::fills(Sky::snow)[0].path);

    // Clouds: the plain one lowest, every outline open along its flat bottom,
    // every body closed and one unit higher.
    const QPainterPath cloudOutline = *SkyGlyph::strokes(Sky::cloud)[2].path;
    EXPECT_EQ(QPointF(cloudOutline.elementAt(0)), QPointF(20, 54));
    EXPECT_EQ(cloudOutline.currentPosition(), QPointF(40, 54));
    EXPECT_EQ(rain[0].path->elementAt(0), QPointF(20, 45));
    EXPECT_EQ(SkyGlyph::strokes(Sky::fog)[0].path->elementAt(0), QPointF(20, 38));
    const QPainterPath body = *SkyGlyph::fills(Sky::rain)[0].path;
    EXPECT_EQ(QPointF(body.elementAt(0)), QPointF(20, 44));
    EXPECT_EQ(body.currentPosition(), QPointF(20, 44)); // closed back to its start
}

TEST(SkyGlyph, ArcsAndTheCrescent)
{
    EXPECT_EQ(SkyGlyph::arc({0, 0}, 1, 0, 3).size(), 3u); // at least two steps
    const auto half = SkyGlyph::arc({40, 32}, 21, 270, 90);
    ASSERT_EQ(half.size(), 61u);
    EXPECT_NEAR(half.front().x(), 40, 1e-9);
    EXPECT_NEAR(half.front().y(), 11, 1e-9);
    EXPECT_NEAR(half[30].x(), 19, 1e-9);
    EXPECT_NEAR(half.back().y(), 53, 1e-9);

    // The crescent's second arc: from the first's bottom back up to its top
    // through (28.56, 32), 40 points.
    const double offset = std::sqrt(25.0 * 25 - 21.0 * 21);
    const auto outer = SkyGlyph::arc({40 + offset, 32}, 25, 122.85988037888912, 237.1401196211109);
    ASSERT_EQ(outer.size(), 40u);
    EXPECT_NEAR(offset, 53.56465996625054 - 40, 1e-12);
    EXPECT_NEAR(outer.front().x(), 40, 1e-9);
    EXPECT_NEAR(outer.front().y(), 53, 1e-9);
    EXPECT_NEAR(outer.back().x(), 40, 1e-9);
    EXPECT_NEAR(outer.back().y(), 11, 1e-9);
    const QPainterPath open = SkyGlyph::crescentPath(false);
    EXPECT_EQ(QPointF(open.elementAt(0)), half.front());
    EXPECT_NEAR(open.currentPosition().x(), 40, 1e-9);
    EXPECT_NEAR(open.currentPosition().y(), 11, 1e-9);
    EXPECT_TRUE(open.controlPointRect().contains(QPointF(28.6, 32)));
    EXPECT_NEAR(open.controlPointRect().left(), 19, 1e-9);
}

TEST(SkyGlyph, EverySkyRendersInkAndColourInsideItsSquare)
{
    for (const Sky sky : allSkies) {
        const QImage image = renderGlyph(sky, {64, 64}, 2);
        image.save(QDir(faceRenderDir())
                       .filePath(QStringLiteral("sky-") + SkyGlyph::accessibilityLabel(sky) +
                                 QStringLiteral(".png")));
        EXPECT_GT(countPixels(image, isInk), 150) << SkyGlyph::accessibilityLabel(sky).toStdString();
        const int coloured = countPixels(image, [](QColor c) { return c.alpha() > 200 && !isInk(c); });
        EXPECT_GT(coloured, 300) << SkyGlyph::accessibilityLabel(sky).toStdString();
    }
    // The sun: yellow at its centre, ink on its rim, rays clear of the disc.
    const QImage sun = renderGlyph(Sky::clear, {64, 64}, 1);
    const QColor centre = sun.pixelColor(32, 32);
    EXPECT_GT(centre.red(), 230);
    EXPECT_LT(centre.blue(), 190);
    EXPECT_TRUE(isInk(sun.pixelColor(32, 8)));
    EXPECT_EQ(sun.pixelColor(32, 12).alpha(), 0);
    // The storm's bolt is yellow under its outline.
    const QImage storm = renderGlyph(Sky::storm, {64, 64}, 4);
    const QColor bolt = storm.pixelColor(int(32 * 4), int(53 * 4));
    EXPECT_GT(bolt.red(), 220);
    EXPECT_GT(bolt.green(), 190);
}

TEST(SkyGlyph, ScalesByTheShorterSideFromTheTopLeft)
{
    // 40 points: scale 0.625. A wide canvas keeps the proportions at the left.
    const QImage wide = renderGlyph(Sky::clear, {120, 40}, 2);
    EXPECT_EQ(countPixels(wide.copy(QRect(84, 0, 156, 80)), [](QColor c) { return c.alpha() > 0; }), 0);
    const QImage square = renderGlyph(Sky::clear, {40, 40}, 2);
    EXPECT_EQ(wide.copy(QRect(0, 0, 80, 80)), square);
    // The sun's centre (32, 32) lands at (20, 20), with the fill moved (0.75, 1).
    const QColor centre = square.pixelColor(int(20.75 * 2), int(21 * 2));
    EXPECT_GT(centre.red(), 230);
}
