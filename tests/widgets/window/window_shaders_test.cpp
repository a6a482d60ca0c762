/*
 * Runs the CPU window shaders for frame, curtain, sky, glass and lens and checks the pixels they
 * return. The frame and curtain tests follow one path: a style's measures make a WindowLayout,
 * layout and time make the light, WindowUniforms turns these into arguments, and a shader draws
 * from them. The curtain and glass tests also check the shortcuts: a partial redraw must equal a
 * full one pixel for pixel, and the reported drift or region must account for whatever changed.
 * Some pictures are saved too, but the assertions read the images in memory.
 */
#include "core/window/window_uniforms.h"
#include "design/tokens.h"
#include "design/window_style.h"
#include "widgets/window/linen_curtain.h"
#include "widgets/window/window_shaders.h"
#include "window_fixtures.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

void save(const QImage &image, const QString &name)
{
    test::saveRender(image, name);
}

// The braces fill Measures by position, so their order must follow its declaration; two
// neighbouring measures swapped could still compile and would give a wrong window. The rows start
// empty and are appended one at a time as doubles.
WindowLayout::Measures measuresOf(const DS::Window::Style &style)
{
    WindowLayout::Measures m{
        style.frameSide,  style.frameTop,     style.frameBottom, style.stile, style.topRail,
        style.bottomRail, style.meetingStile, style.bar,         {},          style.columns};
    for (double f : style.rows)
        m.rows.push_back(f);
    return m;
}

// Filled by position as well. The finish is reduced here to whether it is oak; its colours reach
// the frame shader separately, as the palette.
WindowFinishing finishingOf(const DS::Window::Style &style)
{
    return {style.ovolo, style.finish == DS::Window::Finish::oak,
            WindowLens{style.focus, style.warmth, style.fade, style.halation}};
}

// Sets no label or time zone, unlike test::placeAt, but does set the weather, which the sky and
// glass uniforms receive through the Here.
Here place(double lat, double lon, qint64 code, double tempC)
{
    Here here;
    here.lat = lat;
    here.lon = lon;
    Weather weather;
    weather.code = code;
    weather.tempC = tempC;
    here.weather = weather;
    return here;
}

// Takes a point in the image's logical units and scales it by the image's own pixel ratio: at a
// ratio of 2, (10, 10) reads pixel (20, 20). Fractions are cut off, and the point must lie inside
// the image.
QRgb pixelAt(const QImage &image, QPointF point)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixel(int(point.x() * dpr), int(point.y() * dpr));
}

constexpr Date noon{1'734'350'400}; // 2024-12-16 12:00 UTC
// Twelve hours before noon, the start of the same UTC day.
constexpr Date midnight{1'734'307'200};

} // namespace

TEST(WindowShaders, FrameLeavesTheGlassClearAndIsLitByTheRoom)
{
    const auto &shaders = CpuWindowShaders::shared();
    for (const auto &style : DS::Window::Style::all) {
        const WindowLayout layout(QSizeF(1920, 1080), {}, measuresOf(style));
        // Both lights share the layout and differ in their time arguments alone, so a difference
        // between the two frames below comes from the light and not from the geometry.
        const WindowLight day(layout, std::nullopt, noon, 12);
        const WindowLight night(layout, std::nullopt, midnight, 23);
        const auto palette = DS::Window::palette(style.finish);
        const QImage lit =
            shaders.frame(layout.size, 1, WindowUniforms::frame(layout, day, finishingOf(style)), palette);
        const QImage dark =
            shaders.frame(layout.size, 1, WindowUniforms::frame(layout, night, finishingOf(style)), palette);
        ASSERT_EQ(lit.size(), QSize(1920, 1080));
        save(lit, QStringLiteral("frame-%1-day").arg(style.id));
        save(dark, QStringLiteral("frame-%1-night").arg(style.id));
        // Glass is clear, the frame and a glazing bar are painted.
        const QPointF inGlass(layout.glass[0].left() + 0.2 * layout.glass[0].width(),
                              layout.glass[0].top() + 20);
        EXPECT_EQ(qAlpha(pixelAt(lit, inGlass)), 0) << style.id.data();
        EXPECT_EQ(qAlpha(pixelAt(lit, QPointF(10, 10))), 255);
        // The height is that of the first glazing row, so this point sits on a bar although it
        // lies halfway across the glass.
        EXPECT_EQ(qAlpha(pixelAt(lit, QPointF(layout.glass[0].center().x(), layout.rows[0]))), 255);
        // The lamp-lit night frame is darker than the daylit one.
        EXPECT_LT(qGray(pixelAt(dark, QPointF(10, 10))), qGray(pixelAt(lit, QPointF(10, 10))));
    }
}

// Oak's grain runs along each member: across the head, the rails and the
// glazing rows, down the jambs and stiles. Along a member the wood changes
// slowly; across it the rings and fibres change quickly.
TEST(WindowShaders, OakGrainRunsAlongEachMember)
{
    const auto &style = DS::Window::Style::oak;
    const WindowLayout layout(QSizeF(1920, 1080), {}, measuresOf(style));
    const WindowLight day(layout, std::nullopt, noon, 12);
    const QImage oak = CpuWindowShaders::shared().frame(
        layout.size, 1, WindowUniforms::frame(layout, day, finishingOf(style)), DS::Window::palette(style.finish));
    // The mean change of grey from one pixel to the next, stepping along x or y.
    const auto change = [&](QRectF area, bool alongX) {
        double sum = 0;
        int n = 0;
        // Each step reads one pixel past the area, to the right or below, so an area must end
        // short of the image's edge.
        for (int y = int(area.top()); y < int(area.bottom()); ++y)
            for (int x = int(area.left()); x < int(area.right()); ++x, ++n)
                sum += std::abs(qGray(oak.pixel(x, y)) - qGray(oak.pixel(alongX ? x + 1 : x, alongX ? y : y + 1)));
        // Dividing by at least 1 keeps an empty area from giving a division by zero; it comes out
        // as no change.
        return sum / std::max(1, n);
    };
    struct Member {
        const char *name;
        QRectF area;
        bool horizontal;
    };
    const QRectF &sash = layout.sashes[0];
    const QRectF &glass = layout.glass[0];
    // The areas are drawn in from the edges of their members: the head, for one, starts at 6 and
    // ends 8 short of the sash. A joint or moulding inside an area would add change that is not
    // grain.
    const Member members[] = {
        {"head", QRectF(300, 6, 1200, sash.top() - 14), true},
        {"top rail", QRectF(glass.left() + 40, sash.top() + 4, glass.width() - 80, glass.top() - sash.top() - 12),
         true},
        {"left jamb", QRectF(4, 200, sash.left() - 10, 600), false},
        {"left stile", QRectF(sash.left() + 3, glass.top() + 40, glass.left() - sash.left() - 10, 500), false},
    };
    for (const Member &m : members) {
        ASSERT_GT(m.area.width(), 4) << m.name;
        ASSERT_GT(m.area.height(), 4) << m.name;
        // For a horizontal member this steps in x, for an upright one in y; the next line takes
        // the other direction over the same area.
        const double along = change(m.area, m.horizontal);
        const double across = change(m.area, !m.horizontal);
        // The margin is half as much again: a mean change of 2 along the member needs more than 3
        // across it.
        EXPECT_LT(along * 1.5, across) << m.name << ": along " << along << ", across " << across;
    }
}

TEST(WindowShaders, CurtainCoversItsHalfAndEndsAtTheHem)
{
    const auto &style = DS::Window::Style::cream;
    const WindowLayout layout(QSizeF(1920, 1080), {}, measuresOf(style));
    const WindowLight light(layout, std::nullopt, noon, 12);
    // The part of the window set aside for this side's curtain. The image is made at this size, so
    // the points read below count from the reach's own corner and not from the window's.
    const QRectF reach = WindowUniforms::curtainReach(layout.size, 1, layout.unit);
    const auto uniforms = WindowUniforms::curtain(layout, 1, light, finishingOf(style), reach.left());
    const QImage still = CpuWindowShaders::shared().curtain(
        layout.size, reach, 1, WindowUniforms::curtainAir(uniforms, noon, false), DS::Window::linen);
    const QImage breathing = CpuWindowShaders::shared().curtain(
        layout.size, reach, 1, WindowUniforms::curtainAir(uniforms, Date{noon.secondsSince1970 + 2}, true),
        DS::Window::linen);
    ASSERT_EQ(still.size(), reach.size().toSize());
    EXPECT_EQ(qAlpha(pixelAt(still, QPointF(reach.width() * 0.6, 500))), 255);
    EXPECT_EQ(qAlpha(pixelAt(still, QPointF(reach.width() * 0.6, 1075))), 0); // below the hem
    // Guards the breathing itself: if the air had no effect on the uniforms or the shader ignored
    // it, both pictures would be equal.
    EXPECT_NE(still, breathing);
    save(still, QStringLiteral("curtain-right"));
}

TEST(WindowShaders, TheClothAreaHoldsEveryRowTheCurtainDraws)
{
    // A breathing step repaints only the cloth area: no drawn row may lie below it.
    const auto &style = DS::Window::Style::cream;
    const WindowLayout layout(QSizeF(1920, 1080), {}, measuresOf(style));
    const WindowLight light(layout, std::nullopt, noon, 12);
    for (const int side : {0, 1}) {
        const QRectF reach = WindowUniforms::curtainReach(layout.size, side, layout.unit);
        LinenCurtain curtain(layout.size, reach,
                             WindowUniforms::curtain(layout, side, light, finishingOf(style), reach.left()));
        const QRectF cloth = curtain.clothArea();
        // If the cloth area reached as far down as the curtain's whole reach, the check on the
        // last drawn row would pass without proving anything.
        EXPECT_LT(cloth.bottom(), reach.bottom());
        const QImage &working = curtain.picture(&CpuWindowShaders::shared(), noon, true, 1);
        ASSERT_FALSE(working.isNull());
        // Rows are scanned from the top down, so the last write leaves the lowest row with paint
        // in it. A value still at -1 means an empty picture, which must fail rather than count as
        // fitting.
        int lastDrawn = -1;
        for (int y = 0; y < working.height(); ++y)
            for (int x = 0; x < working.width(); ++x)
                if (qAlpha(working.pixel(x, y)) > 0)
                    lastDrawn = y;
        ASSERT_GE(lastDrawn, 0);
        // Four points a working row, and growing spreads a row into the next.
        const double scale = double(working.height()) / reach.height();
        // One of the two added rows turns the row's index into its lower edge, the other allows
        // for the spread. At a scale of 0.25, a last row of 200 gives 202 / 0.25 = 808 points
        // below the top of the reach.
        EXPECT_LE(reach.top() + (lastDrawn + 2) / scale, cloth.bottom()) << "side " << side;
    }
}

// A breathing step works out again only the parts of the cloth that may
// have moved a colour level: the parts must come out as the whole cloth does,
// and no pixel of a row may move further than the row's drift says.
TEST(WindowShaders, CurtainPartsMatchTheWholeAndTheDriftBoundsEveryRow)
{
    const auto &style = DS::Window::Style::cream;
    const WindowLayout layout(QSizeF(1920, 1080), {}, measuresOf(style));
    const WindowLight light(layout, std::nullopt, noon, 12);
    const auto &shaders = CpuWindowShaders::shared();
    struct Case {
        int side;
        double from, to; // seconds after noon
    };
    // One step near the breath's fastest sway, several steps, half a breath.
    const double step = LinenCurtain::stepSeconds;
    // Covers both sides, with short and long moves from different moments, since a bound that
    // holds for one small step could still fail over a longer one.
    const Case cases[] = {{0, 0, step}, {1, 1.8, 1.8 + step}, {0, 0.3, 0.3 + 5 * step}, {1, 2, 2 + 3.75}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " from " << c.from << " to " << c.to);
        const QRectF reach = WindowUniforms::curtainReach(layout.size, c.side, layout.unit);
        const auto uniforms = WindowUniforms::curtain(layout, c.side, light, finishingOf(style), reach.left());
        const auto from = WindowUniforms::curtainAir(uniforms, Date{noon.secondsSince1970 + c.from}, true);
        const auto to = WindowUniforms::curtainAir(uniforms, Date{noon.secondsSince1970 + c.to}, true);
        // The full pictures, the parts and the drift must all be asked for at the same scale, or
        // their rows would not stand for the same strips of cloth.
        const QImage before = shaders.curtain(layout.size, reach, 0.25, from, DS::Window::linen);
        const QImage after = shaders.curtain(layout.size, reach, 0.25, to, DS::Window::linen);
        // Parts of rows, whole rows and single pixels, made over the old cloth.
        QImage parts = before;
        // The parts touch the left, top and right edges and go down to a single pixel, where a
        // wrong start or end would show. QRect(5, 40, 17, 9) covers x from 5 to 21 and y from 40
        // to 48.
        const std::vector<QRect> made{QRect(0, 0, after.width(), 3), QRect(5, 40, 17, 9),
                                      QRect(after.width() - 7, 100, 7, 60), QRect(90, 200, 1, 1)};
        // The picture starts as a copy that shares its pixels with the old cloth. QImage detaches
        // when written to, so the old cloth stays intact for the comparison below.
        shaders.curtainParts(parts, layout.size, reach, 0.25, to, DS::Window::linen, made);
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x) {
                const bool inside = std::any_of(made.begin(), made.end(),
                                                [&](const QRect &r) { return r.contains(x, y); });
                // Checks two things at once: inside a part the pixel equals the full redraw, and
                // outside the parts the old pixel has not been touched.
                ASSERT_EQ(parts.pixel(x, y), (inside ? after : before).pixel(x, y)) << x << "," << y;
            }
        const std::vector<float> drift =
            shaders.curtainDrift(layout.size, reach, 0.25, from, to, DS::Window::linen);
        // One bound for each row, so that row y of the drift can be held against row y of the two
        // pictures.
        ASSERT_EQ(drift.size(), std::size_t(after.height()));
        double largest = 0;
        for (int y = 0; y < after.height(); ++y) {
            // The largest move of a single byte in the row, alpha included, at four bytes a pixel.
            // With a drift of 2.7 it may be at most floor(2.7) + 1 = 3.
            int worst = 0;
            const uchar *p = before.constScanLine(y), *q = after.constScanLine(y);
            for (int i = 0; i < 4 * after.width(); ++i)
                worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
            // Rounding may add a level to what the colours moved.
            EXPECT_LE(worst, std::floor(drift[std::size_t(y)]) + 1) << "row " << y;
            largest = std::max(largest, double(drift[std::size_t(y)]));
        }
        // A bound that says everything moves is no use.
        EXPECT_LT(largest, 20);
    }
    // Anything but the breathing time changed: no bound.
    const QRectF reach = WindowUniforms::curtainReach(layout.size, 0, layout.unit);
    const auto uniforms = WindowUniforms::curtain(layout, 0, light, finishingOf(style), reach.left());
    const auto moving = WindowUniforms::curtainAir(uniforms, noon, true);
    const auto still = WindowUniforms::curtainAir(uniforms, noon, false);
    // An empty list says that no bound can be given. It must not be read as no movement: the whole
    // cloth has to be drawn again.
    EXPECT_TRUE(shaders.curtainDrift(layout.size, reach, 0.25, moving, still, DS::Window::linen).empty());
}

TEST(WindowShaders, SkyByTheHourWithoutAPhoto)
{
    const Here lisbon = place(38.72, -9.14, 0, 14);
    const auto key = CityViewKey::make(lisbon.lat, lisbon.lon, 250, false);
    const QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Copies of a QImage share their pixels until one is written to. Each fill detaches its own
    // copy, so the two empty pictures do not overwrite each other.
    QImage emptyCity = none;
    emptyCity.fill(Qt::transparent);
    QImage emptyDepth = none;
    // Full red and green is the depth that madeUpPhoto gives to open sky, so together with the
    // transparent city picture there are no buildings in front of the sky.
    emptyDepth.fill(QColor(255, 255, 0));
    QImage moon(64, 64, QImage::Format_ARGB32_Premultiplied);
    moon.fill(QColor(200, 200, 200));
    const QSize pixels(750, 850);
    struct Case {
        const char *name;
        Date at;
    };
    // Filled in the order of the cases: day at 13:00 UTC, golden at 16:45 and night at 03:00, all
    // on the same date.
    std::vector<int> brightness;
    for (const Case c : {Case{"day", Date{noon.secondsSince1970 + 3600}}, Case{"golden", Date{1'734'367'500}},
                         Case{"night", Date{midnight.secondsSince1970 + 3 * 3600}}}) {
        const auto uniforms = WindowUniforms::pane(lisbon, key, c.at, QSizeF(pixels), false);
        const QImage sky = CpuWindowShaders::shared().cityWindow(pixels, emptyCity, emptyDepth, moon,
                                                                 uniforms, DS::Window::skyPalette);
        ASSERT_EQ(sky.size(), pixels);
        EXPECT_EQ(qAlpha(sky.pixel(375, 100)), 255);
        brightness.push_back(qGray(sky.pixel(375, 100)));
        save(sky, QStringLiteral("sky-%1").arg(c.name));
    }
    // Compares day with night. The golden picture, at index 1, is checked for size and opacity and
    // saved, but its brightness is not asserted.
    EXPECT_GT(brightness[0], brightness[2]);
}

TEST(WindowShaders, GlassAndLens)
{
    QImage picture(600, 680, QImage::Format_ARGB32_Premultiplied);
    // One flat colour, so unevenness in a result comes from the shader and not from the picture
    // beneath.
    picture.fill(QColor(90, 120, 170));
    const Here wet = place(51.5, -0.12, 63, 4);
    const Here frozen = place(60.2, 24.9, 73, -8);
    const auto key = CityViewKey::make(0, 0, 250, false);
    const auto &shaders = CpuWindowShaders::shared();
    const QImage rainy =
        shaders.glass(picture, WindowUniforms::glass(QSizeF(600, 680), wet, key, noon, true, 0.82));
    // The picture's own grey is 117 throughout, so the 40 levels asked for between edge and middle
    // have to come from the glass.
    const QImage snowy =
        shaders.glass(picture, WindowUniforms::glass(QSizeF(600, 680), frozen, key, noon, false, 0.18));
    EXPECT_NE(rainy, picture);
    // Frost gathers at the edges, not in the middle.
    EXPECT_GT(qGray(snowy.pixel(2, 340)), qGray(snowy.pixel(300, 340)) + 40);
    save(rainy, QStringLiteral("glass-rain"));
    save(snowy, QStringLiteral("glass-snow-frost"));

    // With its strengths at zero the lens must give back the very same picture, not just a close
    // one.
    EXPECT_EQ(shaders.lens(picture, 0, 0, 0, 0, 1), picture);
    const auto &lens = DS::Window::Style::oak;
    const QImage seen = shaders.lens(picture, lens.focus, lens.warmth, lens.fade, lens.halation, 1);
    // The red of the plain picture is 90, and the oak style's lens has to raise it in the middle.
    EXPECT_GT(qRed(seen.pixel(300, 340)), qRed(picture.pixel(300, 340)));
}

// Moving the glass on in place paints exactly what drawing it again would,
// and says where: nothing outside the changed area differs.
TEST(WindowShaders, GlassMovedOnInPlaceMatchesGlassDrawnAgain)
{
    QImage picture(600, 680, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(90, 120, 170));
    const auto key = CityViewKey::make(0, 0, 250, false);
    const auto &shaders = CpuWindowShaders::shared();
    struct Case {
        const char *name;
        Here here;
        double seconds; // how far the glass moves on
        double share;   // at most this much of the glass is painted again
    };
    for (const Case &c : {Case{"rain", place(51.5, -0.12, 65, 4), 1.0 / 12, 0.5},
                          Case{"snow", place(60.2, 24.9, 75, -8), 1.0 / 12, 0.75},
                          Case{"rain, a long way", place(51.5, -0.12, 65, 4), 7.3, 1},
                          Case{"rain, time wrapping", place(51.5, -0.12, 65, 4), 590, 1}}) {
        const auto before = WindowUniforms::glass(QSizeF(600, 680), c.here, key, noon, true, 0.82);
        const auto after = WindowUniforms::glass(QSizeF(600, 680), c.here, key,
                                                 Date{noon.secondsSince1970 + c.seconds}, true, 0.82);
        QImage glassed = shaders.glass(picture, before);
        // Keeps the glass as it was, because reglaze writes into the image it is given.
        const QImage was = glassed;
        // The picture passed in is the one without glass. Parts painted again start from it;
        // starting from the glassed image would lay new drops over old ones.
        const QRegion changed = shaders.reglaze(glassed, picture, before, after);
        const QImage drawnAgain = shaders.glass(picture, after);
        EXPECT_EQ(glassed, drawnAgain) << c.name;
        EXPECT_FALSE(changed.isEmpty()) << c.name;
        // The rectangles of a QRegion do not overlap, so their areas can be added without counting
        // a pixel twice. For the short rain step the limit is 0.5 * 600 * 680 = 204,000 pixels.
        qint64 area = 0;
        for (const QRect &r : changed)
            area += qint64(r.width()) * r.height();
        EXPECT_LE(area, c.share * 600 * 680) << c.name << ": only part of the glass is painted again";
        // Looks at every third pixel each way, about one in nine. Outside the reported region the
        // old glass must already equal the fresh drawing, or a caller repainting just that region
        // would leave stale pixels on screen.
        for (int y = 0; y < was.height(); y += 3)
            for (int x = 0; x < was.width(); x += 3)
                if (!changed.contains(QPoint(x, y))) {
                    ASSERT_EQ(was.pixel(x, y), drawnAgain.pixel(x, y)) << c.name << " at " << x << ", " << y;
                }
    }
    // Anything but the time changed: drawn again whole.
    const Here wet = place(51.5, -0.12, 65, 4);
    const auto rain = WindowUniforms::glass(QSizeF(600, 680), wet, key, noon, true, 0.82);
    // Differs from the rain above in the last argument alone; the time is the same.
    const auto otherHeart = WindowUniforms::glass(QSizeF(600, 680), wet, key, noon, true, 0.18);
    QImage glassed = shaders.glass(picture, rain);
    // With more than the time changed, the region is the full image, and the next line checks that
    // the image was in fact drawn again and not merely reported as changed.
    EXPECT_EQ(shaders.reglaze(glassed, picture, rain, otherHeart), QRegion(glassed.rect()));
    EXPECT_EQ(glassed, shaders.glass(picture, otherHeart));
}
