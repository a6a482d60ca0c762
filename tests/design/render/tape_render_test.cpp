/*
 * Checks the outline, tint and painting of a strip of torn tape. The outline tests need no
 * painting: they compare tear depths and corner points with a table worked out by hand. The render
 * tests draw whole strips onto a blank canvas through renderTape, then probe pixels for size,
 * opacity, torn ends, shadow and rotation. The seed ties the two halves together, because the
 * outline computed from it also predicts where the painted ends must stop.
 */
#include "render_support.h"

#include "design/tape_view.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

using namespace quillet;

namespace {

// Depth keys 31…38 (left end, top to bottom) and 62…69 (right end) as
// thousandths of the 3.2-point tear, worked out by hand from the mixing steps.
struct SeedCase {
    std::uint64_t seed;
    // Entry j belongs to depth key 31 + j here and to 62 + j in the right-hand array; entry 0 is
    // the top of the end and entry 7 the bottom.
    std::array<int, 8> left;
    std::array<int, 8> right;
};
const std::vector<SeedCase> seedCases = {
    {0, {498, 795, 960, 313, 166, 543, 468, 933}, {405, 290, 859, 384, 281, 974, 991, 892}},
    {42, {635, 382, 345, 940, 559, 298, 53, 432}, {216, 379, 158, 705, 652, 143, 522, 373}},
    {0xdeadbeefcafebabeULL, {614, 387, 4, 841, 402, 951, 648, 125}, {677, 334, 995, 708, 649, 258, 367, 968}},
};

} // namespace

TEST(TapeOutline, DepthsForFixedSeeds)
{
    for (const SeedCase &c : seedCases) {
        for (int j = 0; j < 8; ++j) {
            // Seed 0 with key 31 has 498 in the table, so the depth must be 498 / 1000 * 3.2 =
            // 1.5936 points.
            EXPECT_DOUBLE_EQ(TapeView::Torn::depth(c.seed, 31 + j), c.left[j] / 1000.0 * 3.2)
                << c.seed << " " << j;
            EXPECT_DOUBLE_EQ(TapeView::Torn::depth(c.seed, 62 + j), c.right[j] / 1000.0 * 3.2)
                << c.seed << " " << j;
        }
    }
}

TEST(TapeOutline, PointsRunAroundTheStripInPathOrder)
{
    // The rectangle lies off the origin, with edges at 10, 84, 5 and 27, so a point that leaves
    // out the rectangle's own position cannot pass.
    const QRectF rect(10, 5, 74, 22);
    const SeedCase &c = seedCases[1];
    const auto points = TapeView::Torn{c.seed}.points(rect);
    const auto depth = [](int thousandths) { return thousandths / 1000.0 * 3.2; };
    // Eight rows leave seven gaps of 22 / 7, about 3.14 points, which puts row 0 on the top edge
    // and row 7 on the bottom edge.
    const auto y = [&](int j) { return rect.top() + j * rect.height() / 7; };

    // Top-left, then the right end top to bottom, bottom-left, then up the left end.
    EXPECT_EQ(points[0], QPointF(rect.left() + depth(c.left[0]), rect.top()));
    // Points 1 to 8 are the right end. The depth is subtracted because this end is bitten
    // leftwards: row 0 lies at 84 - 0.6912 = 83.3088.
    for (int j = 0; j <= 7; ++j) {
        EXPECT_NEAR(points[1 + j].x(), rect.right() - depth(c.right[j]), 1e-9);
        EXPECT_NEAR(points[1 + j].y(), y(j), 1e-9);
    }
    EXPECT_NEAR(points[9].x(), rect.left() + depth(c.left[7]), 1e-9);
    EXPECT_EQ(points[9].y(), rect.bottom());
    // Rows 7 and 0 of the left end are already points 9 and 0, so only rows 6 up to 1 are left, as
    // points 10 to 15.
    for (int k = 0; k < 6; ++k) {
        const int j = 6 - k;
        EXPECT_NEAR(points[10 + k].x(), rect.left() + depth(c.left[j]), 1e-9);
        EXPECT_NEAR(points[10 + k].y(), y(j), 1e-9);
    }
    // Long edges are straight along the rectangle; ends bite inward, never out.
    EXPECT_EQ(points[0].y(), points[1].y());
    EXPECT_EQ(points[8].y(), points[9].y());
    for (const QPointF &p : points) {
        EXPECT_GE(p.x(), rect.left());
        EXPECT_LE(p.x(), rect.right());
        // Being within 3.2 points of one end or the other means that no corner sits part-way along
        // a long edge.
        EXPECT_TRUE(p.x() < rect.left() + 3.2 || p.x() > rect.right() - 3.2);
    }
    const QPainterPath path = TapeView::Torn{c.seed}.path(rect);
    EXPECT_EQ(path.elementCount(), 17); // 16 corners and the closing line
}

TEST(TapeOutline, DependsOnTheSeedOnly)
{
    const auto a = TapeView::Torn{7}.points(QRectF(0, 0, 74, 22));
    // The width changes from 74 to 120 as well as the position, so a depth scaled by the
    // rectangle's width would show up here.
    const auto b = TapeView::Torn{7}.points(QRectF(100, 50, 120, 22));
    for (std::size_t i = 0; i < a.size(); ++i) {
        // In path order the left end is point 0 and points 9 onwards. The others are measured back
        // from the right edges, 74 and 100 + 120 = 220.
        const bool left = i == 0 || i >= 9;
        // The same depth from the same side, wherever the rectangle lies.
        const double depthA = left ? a[i].x() - 0 : 74 - a[i].x();
        const double depthB = left ? b[i].x() - 100 : 220 - b[i].x();
        EXPECT_NEAR(depthA, depthB, 1e-9) << i;
    }
    EXPECT_NE(TapeView::Torn{7}.path(QRectF(0, 0, 74, 22)), TapeView::Torn{8}.path(QRectF(0, 0, 74, 22)));
    // Seed 0 is still jagged.
    std::set<double> depths;
    // These are the eight left-end keys. More than four distinct depths show that a zero seed does
    // not collapse the mixing to one value.
    for (int k = 31; k <= 38; ++k)
        depths.insert(TapeView::Torn::depth(0, k));
    EXPECT_GT(depths.size(), 4u);
}

TEST(TapeTint, ByStyle)
{
    EXPECT_EQ(TapeView::tint(u"pin2"), (TapeView::Tint{Rgba::fromHex(0xb9d6c9), 0.72}));
    EXPECT_EQ(TapeView::tint(u"pin3"), (TapeView::Tint{Rgba::fromHex(0xf2d9ae), 0.72}));
    EXPECT_EQ(TapeView::tint(u"masking"), (TapeView::Tint{Rgba::fromHex(0xede3cf), 0.9}));
    // Style names match exactly, so the capital in "Masking" sends it to the same default tint as
    // pin1, the empty name and unknown ones.
    for (const char16_t *other : {u"pin1", u"", u"Masking", u"duct"})
        EXPECT_EQ(TapeView::tint(other), (TapeView::Tint{Rgba::fromHex(0xe9dcc3), 0.72}));
}

namespace {

// Pixels per point. The default canvas of 100 points becomes 400 pixels, and probes given in
// points must be multiplied by this before they index the image.
constexpr double scale = 4;

QImage renderTape(const TapeView &tape, QSizeF canvas = QSizeF(100, 100))
{
    QImage image = test::blankImage(int(canvas.width() * scale), int(canvas.height() * scale));
    QPainter painter(&image);
    painter.scale(scale, scale);
    tape.paint(painter, QPointF(canvas.width() / 2, canvas.height() / 2));
    painter.end();
    return image;
}

} // namespace

TEST(TapeRender, StripShapeColoursAndShadow)
{
    const std::uint64_t seed = 42;
    const TapeView pin1(QStringLiteral("pin1"), 0, seed, 74);
    // Seed, angle and length equal those of pin1, so a difference between the two images comes
    // from the style alone.
    const TapeView masking(QStringLiteral("masking"), 0, seed, 74);
    const QImage a = renderTape(pin1);
    const QImage b = renderTape(masking);
    test::saveRender(a, QStringLiteral("tape-pin1"));
    test::saveRender(b, QStringLiteral("tape-masking"));
    test::saveRender(renderTape(TapeView(QStringLiteral("pin2"), -12, 99, 74)),
                     QStringLiteral("tape-pin2-turned"));
    test::saveRender(renderTape(TapeView(QStringLiteral("pin3"), 20, 7, 90)),
                     QStringLiteral("tape-pin3-long"));

    // The strip covers 74 × 22 around the centre (tears aside).
    const QRect box = test::opaqueBounds(a, 100);
    // Even the longest tips are bitten a little. For seed 42 the smallest depths are 0.17 on the
    // left and 0.46 on the right, leaving about 73.4 points, which the tolerance of 1 allows for.
    EXPECT_NEAR(box.width() / scale, 74, 1.0);
    EXPECT_NEAR(box.height() / scale, 22, 1.0);
    EXPECT_EQ(test::alphaAt(a, 2, 2), 0);

    // Below the gloss, the fill shows at its opacity: masking is the more opaque.
    const auto meanAlpha = [](const QImage &image) {
        double sum = 0;
        int n = 0;
        // The samples stay between 30 and 70, well clear of the torn ends near 13 and 87.
        for (double x = 30; x < 70; x += 0.5) {
            // The probe row is 56.6, between the centre at 50 and the bottom edge at 61.
            sum += test::alphaAt(image, x * scale, (50 + 11 * 0.6) * scale);
            ++n;
        }
        return sum / n / 255;
    };
    EXPECT_NEAR(meanAlpha(a), 0.72, 0.06);
    EXPECT_NEAR(meanAlpha(b), 0.9, 0.05);
    EXPECT_GT(meanAlpha(b), meanAlpha(a));

    // Torn ends: just outside each end point is clear (only the faint shadow),
    // just inside is tape.
    const QRectF strip(50 - 37, 50 - 11, 74, 22);
    const auto points = TapeView::Torn{seed}.points(strip);
    // Rows 0 and 7 are left out because they lie on the strip's top and bottom edges, where a
    // probe would not be wholly inside or outside the tape.
    for (int j = 1; j <= 6; ++j) {
        const QPointF right = points[1 + j];
        EXPECT_LT(test::alphaAt(a, (right.x() + 0.6) * scale, right.y() * scale), 40) << j;
        // The fill alone has an alpha of about 0.72 * 255 = 184, so 120 leaves room for soft edges
        // while staying far above the limit of 40 outside.
        EXPECT_GT(test::alphaAt(a, (right.x() - 0.8) * scale, right.y() * scale), 120) << j;
    }
    // The shadow falls a little below the strip.
    EXPECT_GT(test::alphaAt(a, 50 * scale, (61 + 0.4) * scale),
              test::alphaAt(a, 50 * scale, (39 - 0.4) * scale));
}

TEST(TapeRender, QuarterTurnStandsTheStripUpright)
{
    const QImage image = renderTape(TapeView(QStringLiteral("pin1"), 90, 3, 74));
    test::saveRender(image, QStringLiteral("tape-upright"));
    const QRect box = test::opaqueBounds(image, 100);
    // The expected sides are swapped: at 90 degrees the 74-point length runs down the image and
    // the 22-point height runs across it.
    EXPECT_NEAR(box.width() / scale, 22, 1.0);
    EXPECT_NEAR(box.height() / scale, 74, 1.0);
}
