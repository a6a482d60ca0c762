/*
 * Builds the weather pictures as vector paths in a 64-unit square and paints them. Small helpers
 * make the paths, one static Shapes object holds them, and fills and strokes choose from it by
 * sky, returning pointers with colours and widths. Those pointers stay good because the shared
 * object is const and is not rebuilt. The order of each list is the drawing order, so later
 * entries cover earlier ones. paint lays down the fills first and then the strokes on top.
 */
#include "sky_glyph.h"

#include "design/gui_color.h"
#include "design/paper.h"
#include "design/tokens.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace quillet {

namespace {

QPainterPath lines(std::initializer_list<std::pair<QPointF, QPointF>> pairs)
{
    QPainterPath path;
    for (const auto &[from, to] : pairs) {
        // Each moveTo starts a new subpath, so the segments stay separate strokes.
        path.moveTo(from);
        path.lineTo(to);
    }
    return path;
}

// x and y are the top-left corner of the bounding square, not the centre: circle(17, 17, 30) is
// centred on (32, 32) with radius 15.
QPainterPath circle(double x, double y, double side)
{
    QPainterPath path;
    path.addEllipse(QRectF(x, y, side, side));
    return path;
}

struct Curve {
    QPointF to, c1, c2;
};

// The cloud's six curves starting at (20, 54), every y lowered by `lift`.
QPainterPath cloud(double lift, bool body)
{
    // Each entry gives the end point first and then the two control points, and starts where the
    // one before it ended. The last ends at (40, 54), level with the start.
    static constexpr Curve curves[] = {
        {{7, 45}, {13, 54}, {7, 50}},   {{16, 36}, {7, 40}, {11, 37}},  {{29, 26}, {18, 30}, {23, 26}},
        {{43, 39}, {36, 26}, {42, 32}}, {{51, 47}, {48, 40}, {51, 43}}, {{40, 54}, {51, 52}, {46, 54}},
    };
    // y grows downward, so a positive lift moves the cloud towards the top: a lift of 9 starts it
    // at (20, 45).
    const QPointF up(0, -lift);
    QPainterPath path(QPointF(20, 54) + up);
    for (const Curve &c : curves)
        path.cubicTo(c.c1 + up, c.c2 + up, c.to + up);
    // The body closes along the flat bottom the outline leaves open.
    if (body)
        path.closeSubpath();
    return path;
}

QPainterPath flakes()
{
    QPainterPath path;
    const auto flake = [&](double cx, double cy, double r) {
        // Half the sides of an equilateral triangle: the slanted arms end r / 2 across and h down
        // from the centre, which is again a distance r. For r = 4 that is 2 and about 3.46.
        const double h = r * std::sqrt(3.0) / 2;
        path.moveTo(cx - r, cy);
        path.lineTo(cx + r, cy);
        path.moveTo(cx - r / 2, cy - h);
        path.lineTo(cx + r / 2, cy + h);
        path.moveTo(cx + r / 2, cy - h);
        path.lineTo(cx - r / 2, cy + h);
    };
    flake(20, 54, 4.5);
    flake(33, 60, 3.5);
    flake(45, 53, 4);
    return path;
}

QPainterPath fogBands()
{
    QPainterPath path;
    // Two curves that meet at mid. In the bands below, c1 lies 8 left of and 3 above mid, and c2 8
    // right of and 3 below it, so the wave passes through mid without a kink.
    const auto band = [&](QPointF start, QPointF c1, QPointF mid, QPointF c2, QPointF end) {
        path.moveTo(start);
        path.quadTo(c1, mid);
        path.quadTo(c2, end);
    };
    band({9, 46}, {22.5, 43}, {30.5, 46}, {38.5, 49}, {52, 46});
    band({14, 53}, {27, 50}, {35, 53}, {43, 56}, {56, 53});
    band({11, 60}, {20.5, 57}, {28.5, 60}, {36.5, 63}, {46, 60});
    return path;
}

QPainterPath bolt()
{
    QPainterPath path(QPointF(36, 46));
    for (const QPointF p :
         {QPointF(24, 57), QPointF(30, 57), QPointF(26, 64), QPointF(40, 52), QPointF(33, 52)})
        path.lineTo(p);
    path.closeSubpath();
    return path;
}

QPainterPath stars()
{
    QPainterPath path;
    const auto star = [&](double cx, double cy, double r) {
        const QPointF c(cx, cy);
        path.moveTo(cx, cy - r);
        // The centre serves as control point for all four sides, which bends them inward. With r =
        // 6 the first side passes 1.5 right of and 1.5 above the centre.
        path.quadTo(c, QPointF(cx + r, cy));
        path.quadTo(c, QPointF(cx, cy + r));
        path.quadTo(c, QPointF(cx - r, cy));
        path.quadTo(c, QPointF(cx, cy - r));
    };
    star(52, 17, 6);
    star(15, 20, 5);
    star(50, 46, 4);
    return path;
}

// The shapes, built on first use and shared by every glyph.
struct Shapes {
    // Shares its centre with the disc below but has a radius of 14 against 15, so before paint
    // shifts it, its edge lies under the outline, which covers radii 13.3 to 16.7.
    QPainterPath sunFill = circle(18, 18, 28);
    QPainterPath sunDisc = circle(17, 17, 30);
    QPainterPath sunRays = lines({{{32, 6}, {32, 10}},
                                  {{32, 54}, {32, 58}},
                                  {{6, 32}, {10, 32}},
                                  {{54, 32}, {58, 32}},
                                  {{14, 13}, {17, 16}},
                                  {{47, 47}, {50, 50}},
                                  {{50, 13}, {47, 16}},
                                  {{17, 47}, {14, 50}}});
    QPainterPath peekingFill = circle(14, 12, 22);
    // Just the upper right quarter of the sun's rim, from (25, 11) to (37, 23).
    QPainterPath peekingSun = [] {
        QPainterPath path(QPointF(25, 11));
        path.cubicTo(QPointF(32, 11), QPointF(37, 16), QPointF(37, 23));
        return path;
    }();
    QPainterPath peekingRays = lines({{{25, 6}, {25, 3}}, {{9, 23}, {6, 23}}, {{12, 12}, {10, 10}}});
    QPainterPath cloudOutline = cloud(0, false);
    // Bodies are lifted one unit more than their outlines. paint moves fills down by 1.6, which
    // leaves the body 0.6 below its outline.
    QPainterPath cloudBody = cloud(1, true);
    QPainterPath rainCloudOutline = cloud(9, false);
    QPainterPath rainCloudBody = cloud(10, true);
    QPainterPath fogCloudOutline = cloud(16, false);
    QPainterPath fogCloudBody = cloud(17, true);
    // The qualifier is needed: inside the struct the plain name would find the member, not the
    // function.
    QPainterPath fogBands = quillet::fogBands();
    QPainterPath flakes = quillet::flakes();
    QPainterPath bolt = quillet::bolt();
    QPainterPath boltOutline = quillet::bolt();
    QPainterPath raindrops = lines({{{20, 51}, {17, 58}}, {{32, 51}, {29, 58}}, {{44, 51}, {41, 58}}});
    QPainterPath crescent = SkyGlyph::crescentPath(true);
    QPainterPath crescentOutline = SkyGlyph::crescentPath(false);
    QPainterPath stars = quillet::stars();
};

const Shapes &shapes()
{
    static const Shapes shared;
    return shared;
}

} // namespace

SkyGlyph::SkyGlyph(Sky sky, double size) : m_sky(sky), m_size(size) {}

QString SkyGlyph::accessibilityLabel(Sky sky)
{
    switch (sky) {
    case Sky::clear:
        return QStringLiteral("clear");
    case Sky::cloud:
        return QStringLiteral("cloudy");
    case Sky::rain:
        return QStringLiteral("raining");
    case Sky::night:
        return QStringLiteral("clear night");
    case Sky::fog:
        return QStringLiteral("foggy");
    case Sky::snow:
        return QStringLiteral("snowing");
    case Sky::storm:
        return QStringLiteral("thunderstorm");
    }
    return {};
}

std::vector<SkyGlyph::Fill> SkyGlyph::fills(Sky sky)
{
    const Shapes &s = shapes();
    switch (sky) {
    case Sky::clear:
        return {{&s.sunFill, Paper::sunYellow}};
    case Sky::cloud:
        // The sun must come first, so that the white cloud hides its lower part.
        return {{&s.peekingFill, Paper::sunYellow}, {&s.cloudBody, Paper::paperWhite}};
    case Sky::rain:
    // Rain and snow have the same fill; their strokes tell them apart.
    case Sky::snow:
        return {{&s.rainCloudBody, Paper::paperWhite}};
    case Sky::night:
        return {{&s.crescent, Paper::sunYellow}};
    case Sky::fog:
        return {{&s.fogCloudBody, Paper::paperWhite}};
    case Sky::storm:
        return {{&s.rainCloudBody, Paper::paperWhite}, {&s.bolt, Paper::sunYellow}};
    }
    // A value outside the cases gives an empty list, so paint draws no fills for it.
    return {};
}

std::vector<SkyGlyph::Stroke> SkyGlyph::strokes(Sky sky)
{
    const Shapes &s = shapes();
    switch (sky) {
    case Sky::clear:
        return {{&s.sunDisc, outline, DS::ink}, {&s.sunRays, detail, DS::ink}};
    case Sky::cloud:
        return {{&s.peekingSun, outline, DS::ink},
                {&s.peekingRays, detail, DS::ink},
                {&s.cloudOutline, outline, DS::ink}};
    case Sky::rain:
        return {{&s.rainCloudOutline, outline, DS::ink}, {&s.raindrops, detail, Paper::rainBlue}};
    case Sky::night:
        return {{&s.crescentOutline, outline, DS::ink}, {&s.stars, detail, DS::ink}};
    case Sky::fog:
        return {{&s.fogCloudOutline, outline, DS::ink}, {&s.fogBands, detail, DS::ink}};
    case Sky::snow:
        return {{&s.rainCloudOutline, outline, DS::ink}, {&s.flakes, detail, Paper::rainBlue}};
    case Sky::storm:
        return {{&s.rainCloudOutline, outline, DS::ink}, {&s.boltOutline, detail, DS::ink}};
    }
    return {};
}

std::vector<QPointF> SkyGlyph::arc(QPointF centre, double radius, double from, double to)
{
    // The sweep may run either way, hence the absolute value. A sweep of 180 degrees takes 60
    // steps and so 61 points.
    const int steps = std::max(2, int(std::ceil(std::abs(to - from) / 3)));
    std::vector<QPointF> points;
    points.reserve(std::size_t(steps) + 1);
    for (int j = 0; j <= steps; ++j) {
        // Computing each angle from j, not by adding up steps, keeps rounding errors from piling
        // up along the arc.
        const double a = (from + j * (to - from) / steps) * std::numbers::pi / 180;
        points.emplace_back(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
    }
    return points;
}

QPainterPath SkyGlyph::crescentPath(bool closed)
{
    // With y downward, 270 degrees is the top and 90 the bottom, so this runs from (40, 11)
    // through the leftmost point (19, 32) to (40, 53).
    std::vector<QPointF> points = arc(QPointF(40, 32), 21, 270, 90);
    // The outer circle's centre lies where a radius-25 circle meets the
    // first one at its top and bottom.
    const double offset = std::sqrt(25.0 * 25.0 - 21.0 * 21.0);
    // The angle, about 57.1 degrees, at which the larger circle reaches 21 above and below its
    // centre. With the offset of about 13.6, the inner arc's leftmost point is near x = 28.6, so
    // the moon is about 9.6 wide at its middle.
    const double half = std::asin(21.0 / 25.0) * 180 / std::numbers::pi;
    // Runs from the bottom back to the top, carrying on where the first arc stopped. Swapping the
    // two angles would make the path jump across the moon.
    const std::vector<QPointF> inner = arc(QPointF(40 + offset, 32), 25, 180 - half, 180 + half);
    points.insert(points.end(), inner.begin(), inner.end());
    QPainterPath path(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (closed)
        path.closeSubpath();
    return path;
}

void SkyGlyph::paint(QPainter &painter, QSizeF canvas) const
{
    // A canvas of 128 × 96 gives 1.5, so the picture takes up 96 × 96 of it.
    const double s = std::min(canvas.width(), canvas.height()) / designSide;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);

    painter.save();
    // Applied after the scaling, so the shift is in design units and grows with the glyph. The
    // inner save and restore keep it from the strokes.
    painter.translate(1.2, 1.6);
    painter.setPen(Qt::NoPen);
    for (const Fill &fill : fills(m_sky)) {
        // A copy, because the shared path is const and the fill rule has to be set.
        QPainterPath path = *fill.path;
        path.setFillRule(Qt::WindingFill);
        painter.fillPath(path, toQColor(fill.color));
    }
    painter.restore();

    const auto strokeAll = [&] {
        // drawPath also fills with the current brush, which would paint over the fills.
        painter.setBrush(Qt::NoBrush);
        for (const Stroke &stroke : strokes(m_sky)) {
            QPen pen(toQColor(stroke.color), stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.drawPath(*stroke.path);
        }
    };
    strokeAll();
    painter.save();
    painter.translate(0.35, 0.3);
    // Multiplied, not set, so an opacity chosen by the caller still counts: 0.8 becomes 0.4 for
    // the second pass.
    painter.setOpacity(painter.opacity() * 0.5);
    strokeAll();
    painter.restore();

    painter.restore();
}

} // namespace quillet
