// Passing over lines by their boxes must never change what the eraser
// touches: checked against testing every segment of every line.
#include "core/logic/ink_eraser.h"
#include "core/logic/ink_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace quillet;

namespace {

// Each side measures the gap between the two boxes along one axis; one gap wider than the reach
// already rules out a touch. The comparison is strict, so boxes exactly the reach apart still go
// on to the distance test, which counts equality as touching.
bool segmentBoxesApart(double reach, QPointF a, QPointF b, QPointF p, QPointF q)
{
    return std::min(p.x(), q.x()) - std::max(a.x(), b.x()) > reach ||
           std::min(a.x(), b.x()) - std::max(p.x(), q.x()) > reach ||
           std::min(p.y(), q.y()) - std::max(a.y(), b.y()) > reach ||
           std::min(a.y(), b.y()) - std::max(p.y(), q.y()) > reach;
}

QSet<InkRef> everySegment(QPointF from, QPointF to, double radius, const std::vector<InkLine> &lines)
{
    QSet<InkRef> hit;
    for (const InkLine &line : lines) {
        const double reach = line.width / 2 + radius;
        bool touches = false;
        if (line.points.size() == 1) {
            touches = InkGeometry::distance(line.points.front(), from, to) <= reach;
        } else {
            for (size_t i = 1; i < line.points.size() && !touches; ++i) {
                const QPointF p = line.points[i - 1];
                const QPointF q = line.points[i];
                touches = !segmentBoxesApart(reach, from, to, p, q) &&
                          InkGeometry::distance(from, to, p, q) <= reach;
            }
        }
        if (touches)
            hit.insert(InkRef{line.doodle, line.index});
    }
    return hit;
}

} // namespace

TEST(InkLayout, BoxesNeverChangeWhatIsTouched)
{
    std::mt19937_64 random(77);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};

    // Lines wander in steps of up to 30 on each axis. Both counts may come out as zero, so boards
    // without lines and lines without points are covered too.
    for (int round = 0; round < 400; ++round) {
        std::vector<InkLine> lines;
        for (int l = pick(0, 30); l > 0; --l) {
            InkLine line{QUuid::createUuid(), pick(0, 5), {}, uniform(0, 20)};
            QPointF p(uniform(0, 1600), uniform(0, 1000));
            for (int k = pick(0, 25); k > 0; --k) {
                p += QPointF(uniform(-30, 30), uniform(-30, 30));
                QPointF point = p;
                // In every fourth round about one point in thirteen gets a NaN or infinite
                // coordinate. Only the copy is changed: p must stay finite, or every later point
                // of the line would be spoiled as well.
                if (round % 4 == 3 && pick(0, 12) == 0)
                    (pick(0, 1) ? point.rx() : point.ry()) = odd[pick(0, 2)];
                line.points.push_back(point);
            }
            lines.push_back(line);
        }
        const InkLayout layout(lines);
        if (round % 4 != 3) { // lines holding NaN never compare equal
            ASSERT_EQ(layout.toLines(), lines);
        }
        QPointF from(uniform(0, 1600), uniform(0, 1000));
        for (int move = 0; move < 40; ++move) {
            const QPointF to = from + QPointF(uniform(-40, 40), uniform(-40, 40));
            // About a quarter of the moves have no radius, which leaves half the line's width as
            // the whole reach.
            const double radius = pick(0, 3) == 0 ? 0 : uniform(0, 30);
            ASSERT_EQ(InkEraser::touched(from, to, radius, layout), everySegment(from, to, radius, lines))
                << "round " << round << " move " << move;
            from = to;
        }
    }
}
