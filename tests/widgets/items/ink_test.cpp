#include "face_render.h"

#include "widgets/items/drawn_ink.h"
#include "widgets/items/ink_lines.h"
#include "widgets/items/ink_path.h"

#include "design/gui_color.h"
#include "design/ink.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quillet;
using namespace quillet::test;

namespace {

InkStroke stroke(std::vector<QPointF> points, const QString &ink = "thread", double width = 6)
{
    return InkStroke{ink, width, std::move(points)};
}

void expectNear(QPointF a, QPointF b, const char *what)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
}

// A horizontal line of `length` points starting at (x, y), as many points.
std::vector<QPointF> line(double x, double y, double length, int points)
{
    std::vector<QPointF> out;
    for (int i = 0; i < points; ++i)
        out.emplace_back(x + length * i / (points - 1), y);
    return out;
}

} // namespace

TEST(InkPath, CentripetalControlPoints)
{
    const auto segments = InkPath::segments({{0, 0}, {10, 0}, {10, 10}});
    ASSERT_EQ(segments.size(), 2u);
    // First segment: p0 equals p1, so c1 is a third of the way to p2.
    expectNear(segments[0].c1, {10.0 / 3, 0}, "first c1");
    expectNear(segments[0].to, {10, 0}, "first end");
    // Last segment: p2 equals p3, so c2 is a third of the way back to p1.
    expectNear(segments[1].c2, {10, 20.0 / 3}, "last c2");
    expectNear(segments[1].to, {10, 10}, "last end");
    // The inner controls follow the centripetal formula with t² = distance:
    // t01 = t12 = t23 = √10 at the corner, so c2 = (p1 − p3 + 6·p2) / 6 there.
    expectNear(segments[0].c2, (QPointF(0, 0) - QPointF(10, 10) + 6 * QPointF(10, 0)) / 6, "first c2");

    // Repeated points stay finite and take the one-third rule.
    const auto repeated = InkPath::segments({{0, 0}, {0, 0}, {5, 5}, {5, 5}});
    ASSERT_EQ(repeated.size(), 3u);
    for (const auto &s : repeated) {
        EXPECT_TRUE(std::isfinite(s.c1.x()) && std::isfinite(s.c1.y()));
        EXPECT_TRUE(std::isfinite(s.c2.x()) && std::isfinite(s.c2.y()));
    }
    expectNear(repeated[1].c1, {5.0 / 3, 5.0 / 3}, "after a repeat");
}

TEST(InkPath, PathShapesAndLength)
{
    EXPECT_TRUE(InkPath::path({}).isEmpty());
    const QPainterPath dot = InkPath::path({{3, 4}});
    EXPECT_EQ(dot.elementCount(), 2);
    EXPECT_LT(QLineF(dot.currentPosition(), QPointF(3, 4)).length(), 0.001); // a dot, not a dash
    EXPECT_EQ(InkPath::path({{0, 0}, {5, 0}}).elementCount(), 2);
    // Three points: a move and two cubics of three elements each.
    EXPECT_EQ(InkPath::path({{0, 0}, {10, 0}, {10, 10}}).elementCount(), 7);

    EXPECT_EQ(InkPath::length({}), 0);
    EXPECT_EQ(InkPath::length({{1, 1}}), 0);
    EXPECT_EQ(InkPath::length({{0, 0}, {3, 4}, {3, 10}}), 11);

    const QPen pen = InkPath::style(4);
    EXPECT_EQ(pen.capStyle(), Qt::RoundCap);
    EXPECT_EQ(pen.joinStyle(), Qt::RoundJoin);
    EXPECT_EQ(pen.miterLimit(), 10);
    EXPECT_EQ(pen.widthF(), 4);
}

TEST(InkPath, TrimmingCutsByArcLength)
{
    const std::vector<QPointF> polyline{{0, 0}, {10, 0}, {10, 30}};
    EXPECT_EQ(InkPath::trimmed(polyline, 0.25), (std::vector<QPointF>{{0, 0}, {10, 0}}));
    EXPECT_EQ(InkPath::trimmed(polyline, 0.5), (std::vector<QPointF>{{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_EQ(InkPath::trimmed(polyline, 0), (std::vector<QPointF>{{0, 0}}));
    EXPECT_EQ(InkPath::trimmed(polyline, 1), polyline);
    // Curves are cut along the curve, not along their control polygon.
    const auto flat = InkPath::flatten(InkPath::path({{0, 0}, {10, 0}, {10, 10}}));
    const auto half = InkPath::trimmed(flat, 0.5);
    EXPECT_NEAR(InkPath::length(half), InkPath::length(flat) / 2, 1e-9);
}

TEST(InkReveal, BudgetsFollowLengthsPlusOneAndCountHiddenStrokes)
{
    const std::vector<double> twoNew{100, 100}; // two strokes of length 99
    struct Case {
        const char *name;
        std::vector<double> lengths;
        std::set<qsizetype> hidden;
        qsizetype from;
        double progress;
        std::vector<std::optional<double>> expected;
    };
    const auto none = std::optional<double>();
    const std::vector<Case> cases = {
        {"nothing at 0", twoNew, {}, 0, 0, {none, none}},
        {"first whole at half", twoNew, {}, 0, 0.5, {1.0, none}},
        {"second half at three quarters", twoNew, {}, 0, 0.75, {1.5, 0.5}},
        {"all whole at 1", twoNew, {}, 0, 1, {1.0, 1.0}},
        {"earlier strokes stay whole", {50, 100, 100}, {}, 1, 0, {1.0, none, none}},
        {"hidden never drawn", twoNew, {0}, 0, 1, {none, 1.0}},
        {"hidden length still counts", {100, 100, 100}, {1}, 0, 0.5, {1.5, none, 0.5}},
        {"visible strokes finish early", {100, 100, 100}, {1}, 0, 0.7, {2.1, none, 1.1}},
    };
    for (const Case &c : cases) {
        const auto plan = InkLines::plan(c.lengths, c.hidden, c.from, c.progress);
        ASSERT_EQ(plan.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            ASSERT_EQ(plan[i].has_value(), c.expected[i].has_value()) << c.name << " stroke " << i;
            if (!plan[i])
                continue;
            if (*c.expected[i] >= 1) {
                EXPECT_GE(*plan[i], 1) << c.name << " stroke " << i;
            } else {
                EXPECT_NEAR(*plan[i], *c.expected[i], 1e-9) << c.name << " stroke " << i;
            }
        }
    }
    // With a hidden stroke in the range, the visible ones are done before 1.
    const auto early = InkLines::plan({100, 100, 100}, {2}, 0, 0.67);
    EXPECT_GE(*early[0], 1);
    EXPECT_GE(*early[1], 1);
}

TEST(InkReveal, DurationFollowsPlainLengthWithinLimits)
{
    struct Case {
        double length;
        double seconds;
    };
    for (const Case &c : std::vector<Case>{{65, 0.4}, {1300, 2.25}, {5000, 2.6}}) {
        DoodlePayload doodle{2000, 2000, {stroke(line(0, 10, c.length, 40))}, std::nullopt};
        const InkReveal reveal = DrawnInk::revealFrom(doodle, 0, Date::fromSeconds(0));
        EXPECT_NEAR(reveal.duration, c.seconds, 1e-9) << c.length;
    }
    DoodlePayload doodle{500, 500, {stroke(line(0, 0, 650, 2)), stroke(line(0, 0, 1300, 2))}, std::nullopt};
    const Date now = Date::fromSeconds(100);
    EXPECT_FALSE(DrawnInk::revealOnShow(doodle, false, false, now));
    EXPECT_FALSE(DrawnInk::revealOnShow(doodle, true, true, now));
    EXPECT_EQ(DrawnInk::revealOnShow(doodle, true, false, now), (InkReveal{0, now, 2.6}));
    EXPECT_EQ(DrawnInk::revealOnChange(1, doodle, true, false, now), (InkReveal{1, now, 2.25}));
    EXPECT_FALSE(DrawnInk::revealOnChange(2, doodle, true, false, now));
    EXPECT_FALSE(DrawnInk::revealOnChange(3, doodle, true, false, now));
    EXPECT_FALSE(DrawnInk::revealOnChange(1, doodle, false, false, now));

    const DrawnInk face(doodle, true, {}, InkReveal{0, now, 2});
    EXPECT_EQ(face.progress({now}), 0);
    EXPECT_NEAR(face.progress({now.addingSeconds(1)}), 0.5, 1e-6);
    EXPECT_EQ(face.progress({now.addingSeconds(3)}), 1);
    EXPECT_EQ(face.progress({now, 1, false, true}), 1); // reduce motion shows it whole
    EXPECT_TRUE(face.nextChange({now.addingSeconds(1)}));
    EXPECT_FALSE(face.nextChange({now.addingSeconds(3)}));
}

TEST(InkLines, ScaleFromCanvasToView)
{
    EXPECT_EQ(InkLines::scale({200, 100}, {400, 50}), QPointF(2, 0.5));
    EXPECT_EQ(InkLines::scale({1, 100}, {300, 100}), QPointF(300, 1));
    EXPECT_EQ(InkLines::scale({0, 0.5}, {300, 80}), QPointF(300, 80));
}

TEST(InkHitShape, StrokesWidenedPlusTheCornerSquare)
{
    const QPainterPath empty = InkHitShape::path({}, 9, 13.2);
    EXPECT_EQ(empty.boundingRect(), QRectF(-13.2, -13.2, 26.4, 26.4));
    const std::vector<InkStroke> strokes{stroke({{100, 100}, {200, 100}}, "sky", 4),
                                         stroke({{150, 50}, {150, 150}}, "sky", 4)};
    const QPainterPath shape = InkHitShape::path(strokes, 9, 13.2);
    EXPECT_TRUE(shape.contains(QPointF(0, 0)));
    EXPECT_TRUE(shape.contains(QPointF(150, 100))); // where the two cross
    EXPECT_TRUE(shape.contains(QPointF(120, 110))); // within 2 + 9 of the line
    EXPECT_FALSE(shape.contains(QPointF(120, 112)));
    EXPECT_FALSE(shape.contains(QPointF(60, 60)));
}

TEST(InkRender, RevealAtZeroHalfAndWhole)
{
    // Two equal strokes across the canvas, drawn at twice its size.
    const DoodlePayload doodle{
        200,
        100,
        {stroke(line(10, 30, 179, 30), "thread", 8), stroke(line(10, 70, 179, 30), "sky", 8)},
        std::nullopt};
    const Date start = Date::fromSeconds(1000);
    const InkReveal reveal{0, start, 2};
    const DrawnInk face(doodle, true, {}, reveal);
    const QSizeF size(400, 200);
    const auto at = [&](double seconds) {
        return renderFace(face, size, {start.addingSeconds(seconds)}, 10, 1);
    };
    const FaceRender none = at(0), half = at(1), whole = at(5);
    none.save(QStringLiteral("ink-reveal-0"));
    half.save(QStringLiteral("ink-reveal-50"));
    whole.save(QStringLiteral("ink-reveal-100"));

    const auto isThread = [](QColor c) { return c.alpha() > 200 && c.red() > 180 && c.blue() < 130; };
    const auto isSky = [](QColor c) { return c.alpha() > 200 && c.blue() > 180 && c.red() < 130; };
    EXPECT_EQ(countPixels(none.image, [](QColor c) { return c.alpha() > 0; }), 0);
    EXPECT_GT(countPixels(half.image, isThread), 2000);
    EXPECT_EQ(countPixels(half.image, isSky), 0);
    EXPECT_TRUE(isThread(half.at(370, 60)));
    EXPECT_TRUE(isThread(whole.at(370, 60)));
    EXPECT_TRUE(isSky(whole.at(370, 140)));
    // The glass shade lies just below the ink's lower edge (y 68).
    // (At two pixels a point: the shade is a fraction of a point.)
    const FaceRender shaded = renderFace(DrawnInk(doodle, true), size, {start}, 10, 2);
    const FaceRender unshaded = renderFace(DrawnInk(doodle, false), size, {start}, 10, 2);
    EXPECT_GT(shaded.at(200, 68.2).alpha(), unshaded.at(200, 68.2).alpha() + 20);

    // Half way through the second stroke: its first half only.
    const DrawnInk second(doodle, false, {}, InkReveal{1, start, 2});
    const FaceRender mid = renderFace(second, size, {start.addingSeconds(1)}, 10, 1);
    EXPECT_TRUE(isThread(mid.at(370, 60)));
    EXPECT_TRUE(isSky(mid.at(100, 140)));
    EXPECT_FALSE(isSky(mid.at(300, 140)));

    // A hidden stroke is never drawn; a one-point stroke draws a dot.
    const DoodlePayload dots{100, 100, {stroke({{50, 50}}, "charcoal", 10)}, std::nullopt};
    const FaceRender dot = renderFace(DrawnInk(dots, false), {100, 100}, {start}, 0, 1);
    EXPECT_GT(dot.at(50, 50).alpha(), 200);
    EXPECT_GT(dot.at(53, 50).alpha(), 100);
    const FaceRender hiddenDot = renderFace(DrawnInk(dots, false, {0}), {100, 100}, {start}, 0, 1);
    EXPECT_EQ(hiddenDot.at(50, 50).alpha(), 0);

    // Widths that are not lengths draw nothing (not a hairline).
    for (const double width : {0.0, -4.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const DoodlePayload odd{100, 100, {stroke({{10, 50}, {90, 50}}, "charcoal", width)}, std::nullopt};
        const FaceRender none = renderFace(DrawnInk(odd, true), {100, 100}, {start}, 0, 1);
        EXPECT_EQ(countPixels(none.image, [](QColor c) { return c.alpha() > 0; }), 0) << width;
    }
}

TEST(InkPath, TrimmedPathKeepsCurvesAndCutsByLength)
{
    const QPainterPath curve = InkPath::path({{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 80}});
    for (const double fraction : {0.1, 0.33, 0.5, 0.9}) {
        const QPainterPath part = InkPath::trimmedPath(curve, fraction);
        EXPECT_NEAR(part.length(), curve.length() * fraction, curve.length() * 0.005) << fraction;
        EXPECT_EQ(QPointF(part.elementAt(0)), QPointF(0, 0));
        // The cut end lies on the curve.
        EXPECT_LT(QLineF(part.currentPosition(), curve.pointAtPercent(curve.percentAtLength(part.length())))
                      .length(),
                  0.2)
            << fraction;
    }
    EXPECT_EQ(InkPath::trimmedPath(curve, 1), curve);
    EXPECT_LT(InkPath::trimmedPath(curve, 0).length(), 0.001);
    const QPainterPath straight = InkPath::path({{0, 0}, {10, 0}});
    EXPECT_EQ(InkPath::trimmedPath(straight, 0.3).currentPosition(), QPointF(3, 0));
}

TEST(InkReveal, TrackerKeepsARevealAcrossFacesAndRestartsOnNewStrokes)
{
    const QUuid id = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    DoodlePayload doodle{300, 300, {stroke(line(0, 0, 100, 5))}, std::nullopt};
    const Date t0 = Date::fromSeconds(500);
    InkRevealTracker tracker;

    // Shown while arriving: from the first stroke; made again later: same reveal.
    const auto first = tracker.update(id, doodle, true, false, t0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->from, 0);
    EXPECT_EQ(tracker.update(id, doodle, true, false, t0.addingSeconds(0.5)), first);

    // Two more strokes arrive: from the first new one, starting now.
    doodle.strokes.push_back(stroke(line(0, 20, 100, 5)));
    doodle.strokes.push_back(stroke(line(0, 40, 100, 5)));
    const auto second = tracker.update(id, doodle, true, false, t0.addingSeconds(1));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->from, 1);
    EXPECT_EQ(second->start, t0.addingSeconds(1));

    // A stroke erased: no new reveal. Ink already on the board: none at all.
    doodle.strokes.pop_back();
    EXPECT_EQ(tracker.update(id, doodle, true, false, t0.addingSeconds(2)), second);
    const QUuid settled = QUuid::fromString(QStringLiteral("99999999-2222-4333-8444-555555555555"));
    EXPECT_FALSE(tracker.update(settled, doodle, false, false, t0));
    // Reduced motion drops a reveal under way.
    EXPECT_FALSE(tracker.update(id, doodle, true, true, t0.addingSeconds(2)));

    tracker.retain({settled});
    EXPECT_TRUE(tracker.update(id, doodle, true, false, t0.addingSeconds(3))); // seen afresh
}

TEST(InkRender, ShadeAtOneToOneAndUnderATurnedPainter)
{
    const DoodlePayload doodle{100, 100, {stroke({{10, 50}, {90, 50}}, "chalk", 10)}, std::nullopt};
    // At one pixel a point the shade still shows, a pixel below the ink.
    const FaceRender flat = renderFace(DrawnInk(doodle, true), {100, 100}, {}, 0, 1);
    EXPECT_GT(flat.at(50, 55.5).alpha(), 20);
    EXPECT_EQ(renderFace(DrawnInk(doodle, false), {100, 100}, {}, 0, 1).at(50, 55.5).alpha(), 0);

    // A turned painter draws ink and shade stroke by stroke.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(50, 50);
    painter.rotate(90);
    painter.translate(-50, -50);
    DrawnInk(doodle, true).paint(painter, {100, 100}, {});
    painter.end();
    const QColor chalk = image.pixelColor(50, 20);
    EXPECT_GT(chalk.alpha(), 200);
    EXPECT_GT(chalk.red(), 230);
    EXPECT_GT(image.pixelColor(44, 50).alpha(), 20); // the shade, beside the turned line
}

namespace {

// A spiral of `points` points filling a 600 × 500 canvas: a long, dense stroke.
DoodlePayload spiral(int points, const QString &ink = "sky")
{
    std::vector<QPointF> line;
    for (int i = 0; i < points; ++i) {
        const double t = i / double(points);
        line.emplace_back(300 + 250 * std::cos(t * 40) * t, 250 + 250 * std::sin(t * 40) * t);
    }
    return DoodlePayload{600, 500, {stroke(std::move(line), ink, 6)}, std::nullopt};
}

// The ink as one stroke of the whole path, and on the glass the layer's
// coverage tinted and drawn a pixel lower first: the plain way to draw it.
QImage plainInk(const DoodlePayload &doodle, bool onGlass)
{
    QImage layer(600, 500, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        for (const InkStroke &s : doodle.strokes)
            p.strokePath(InkPath::path(s.points), InkPath::style(s.width, toQColor(DS::Ink::color(s.ink))));
    }
    QImage out(600, 500, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    if (onGlass) {
        QImage tinted = layer;
        QPainter t(&tinted);
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(tinted.rect(), toQColor(DS::Ink::glassShade));
        t.end();
        p.drawImage(QPoint(0, 1), tinted);
    }
    p.drawImage(QPoint(0, 0), layer);
    return out;
}

struct Difference {
    int pixels = 0;  // that differ at all
    int largest = 0; // in any channel
    int inked = 0;   // pixels with any ink in either
};

Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAlpha(p) || qAlpha(q))
                ++d.inked;
            const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            d.pixels += most > 0;
            d.largest = std::max(d.largest, most);
        }
    }
    return d;
}

} // namespace

TEST(InkPath, RunsFollowThePathInOrder)
{
    // 399 cubic spans: runs of 24 spans, each starting where the last ended.
    const QPainterPath whole = InkPath::path(spiral(400).strokes[0].points);
    const std::vector<QPainterPath> runs = InkPath::runs(whole);
    ASSERT_EQ(runs.size(), 17u);
    int elements = 1;
    QPointF end(whole.elementAt(0).x, whole.elementAt(0).y);
    for (const QPainterPath &run : runs) {
        EXPECT_EQ(QPointF(run.elementAt(0).x, run.elementAt(0).y), end);
        EXPECT_LE(run.elementCount(), 1 + 3 * 24);
        elements += run.elementCount() - 1;
        end = run.currentPosition();
    }
    EXPECT_EQ(elements, whole.elementCount());
    EXPECT_EQ(end, whole.currentPosition());

    // Short paths, dots and lines stay whole; a move starts a new run.
    EXPECT_TRUE(InkPath::runs(QPainterPath()).empty());
    const QPainterPath dot = InkPath::path({{3, 4}});
    ASSERT_EQ(InkPath::runs(dot).size(), 1u);
    EXPECT_EQ(InkPath::runs(dot).front(), dot);
    QPainterPath two;
    two.moveTo(0, 0);
    two.lineTo(5, 0);
    two.moveTo(0, 9);
    two.lineTo(5, 9);
    const auto split = InkPath::runs(two);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[1].elementAt(0).y, 9);
}

TEST(InkRender, LongStrokesLookAsOneStrokeWouldDrawThem)
{
    // Drawn in runs, a long dense stroke differs from one whole stroke only in
    // the odd edge pixel where two runs meet, and the glass shade is what the
    // tinted copy drawn below gives (within rounding).
    for (const bool onGlass : {false, true}) {
        const DoodlePayload doodle = spiral(400);
        const FaceRender drawn = renderFace(DrawnInk(doodle, onGlass), {600, 500}, {}, 0, 1);
        const QImage plain = plainInk(doodle, onGlass);
        drawn.save(onGlass ? QStringLiteral("ink-spiral-glass") : QStringLiteral("ink-spiral"));
        const Difference d = compare(drawn.image, plain);
        EXPECT_GT(d.inked, 30000) << onGlass;
        EXPECT_LT(d.pixels, d.inked / 100) << onGlass;
        EXPECT_LE(d.largest, 64) << onGlass;
    }
    // A short stroke is one run: the same pixels, the shade within rounding.
    const DoodlePayload shortOne{
        600, 500, {stroke({{20, 20}, {300, 80}, {500, 400}}, "thread", 9)}, std::nullopt};
    for (const bool onGlass : {false, true}) {
        const Difference d = compare(renderFace(DrawnInk(shortOne, onGlass), {600, 500}, {}, 0, 1).image,
                                     plainInk(shortOne, onGlass));
        EXPECT_GT(d.inked, 2000) << onGlass;
        EXPECT_LE(d.largest, onGlass ? 1 : 0) << onGlass;
    }
}
