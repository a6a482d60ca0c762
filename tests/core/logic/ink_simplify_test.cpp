// The thinning keeps exactly the points the straightforward Douglas–Peucker
// below keeps (one distance per point, first farthest wins, a point at the
// tolerance is dropped), on whatever processor the tests run.
#include "core/logic/farthest_point.h"
#include "core/logic/ink_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace quillet;
using namespace quillet::InkGeometry;

namespace {

std::vector<QPointF> referenceSimplify(const std::vector<QPointF> &line, double tolerance)
{
    const size_t n = line.size();
    if (n < 3)
        return line;
    std::vector<bool> keep(n, false);
    keep.front() = keep.back() = true;
    std::vector<std::pair<size_t, size_t>> stack{{0, n - 1}};
    while (!stack.empty()) {
        const auto [start, end] = stack.back();
        stack.pop_back();
        if (start + 1 >= end)
            continue;
        double largest = 0;
        size_t farthest = start;
        for (size_t i = start + 1; i < end; ++i) {
            const double d = InkGeometry::distance(line[i], line[start], line[end]);
            if (d > largest) {
                largest = d;
                farthest = i;
            }
        }
        if (largest > tolerance) {
            keep[farthest] = true;
            stack.emplace_back(start, farthest);
            stack.emplace_back(farthest, end);
        }
    }
    std::vector<QPointF> thinned;
    for (size_t i = 0; i < n; ++i) {
        if (keep[i])
            thinned.push_back(line[i]);
    }
    return thinned;
}

// Bit for bit, so that -0 and NaN are told apart as the wire would.
bool sameLine(const std::vector<QPointF> &a, const std::vector<QPointF> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(QPointF)) != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(InkSimplify, APointExactlyAtTheToleranceIsDropped)
{
    // Tolerances taken from the distances themselves, so the comparison meets
    // equality exactly, in the first four and in the rest of a long line.
    for (size_t at : {1u, 3u, 6u, 41u}) {
        std::vector<QPointF> line;
        for (int i = 0; i < 48; ++i)
            line.emplace_back(i * 0.75, 0);
        line[at].setY(0.35);
        const double tolerance = InkGeometry::distance(line[at], line.front(), line.back());
        EXPECT_EQ(InkGeometry::simplify(line, tolerance).size(), 2u) << at;
        EXPECT_EQ(InkGeometry::simplify(line, std::nextafter(tolerance, 0.0)).size(), 3u) << at;
    }
}

TEST(InkSimplify, KeepsWhatTheStraightforwardThinningKeeps)
{
    std::mt19937_64 random(20261216);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    for (int round = 0; round < 3000; ++round) {
        const int shape = round % 6;
        std::vector<QPointF> line;
        const int count = pick(0, round % 50 == 0 ? 3000 : 200);
        double heading = uniform(0, 6.3);
        QPointF p(uniform(0, 400), uniform(0, 300));
        for (int i = 0; i < count; ++i) {
            switch (shape) {
            case 0: // a hand-drawn wander
                heading += uniform(-0.3, 0.3);
                p += QPointF(std::cos(heading), std::sin(heading));
                line.push_back(p);
                break;
            case 1: // on the quarter-point grid, where ties and exact tolerances abound
                line.emplace_back(pick(0, 40) * 0.25, pick(0, 8) * 0.25);
                break;
            case 2: // on one straight line, repeated points, and a closed loop
                line.emplace_back(i % 7 == 0 ? 0 : i * 0.5, i % 7 == 0 ? 0 : i * 0.25);
                break;
            case 3: // far beyond and far within the ordinary range
                line.emplace_back(uniform(-1, 1) * std::pow(10.0, pick(-300, 300)),
                                  uniform(-1, 1) * std::pow(10.0, pick(-300, 300)));
                break;
            case 4: { // not numbers and infinities among ordinary points
                const int roll = pick(0, 30);
                line.emplace_back(roll == 0   ? nan
                                  : roll == 1 ? infinity
                                              : uniform(0, 50),
                                  roll == 2 ? -infinity : uniform(0, 50));
                break;
            }
            default: // tiny steps: squares below the ordinary range
                line.emplace_back(i * 1e-150 * uniform(0, 2), uniform(0, 1e-148));
                break;
            }
        }
        const double tolerance = shape == 1   ? pick(0, 4) * 0.125
                                 : shape == 3 ? std::pow(10.0, pick(-300, 300))
                                 : shape == 5 ? 1e-149
                                              : uniform(0, 2);
        ASSERT_TRUE(sameLine(InkGeometry::simplify(line, tolerance), referenceSimplify(line, tolerance)))
            << "round " << round << " shape " << shape << " points " << count;
    }
}

TEST(InkSimplify, TheLargestSizeOfALineKeepsANotANumberAnywhere)
{
    // The size decides whether the wide kernels may run at all: a
    // not-a-number missed would let them loose on it. Lines of every length
    // around the vector widths, with the odd value at every position.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (size_t n = 1; n <= 21; ++n) {
        for (size_t at = 0; at < n; ++at) {
            for (const bool inY : {false, true}) {
                std::vector<double> xs(n), ys(n);
                for (size_t i = 0; i < n; ++i) {
                    xs[i] = -static_cast<double>(i);
                    ys[i] = 0.5 * static_cast<double>(i);
                }
                (inY ? ys : xs)[at] = -nan;
                EXPECT_TRUE(std::isnan(FarthestPoint::largestSize(xs.data(), ys.data(), n)))
                    << n << " " << at;
                (inY ? ys : xs)[at] = -infinity;
                EXPECT_EQ(FarthestPoint::largestSize(xs.data(), ys.data(), n), infinity) << n << " " << at;
                (inY ? ys : xs)[at] = -1e300;
                EXPECT_EQ(FarthestPoint::largestSize(xs.data(), ys.data(), n), 1e300) << n << " " << at;
            }
        }
    }
}

// The kernels this processor runs besides the plain loop: four-wide (AVX2)
// and eight-wide (AVX-512), where it has them.
std::vector<FarthestPoint::Kernel> wideKernels()
{
    std::vector<FarthestPoint::Kernel> kernels;
    for (const FarthestPoint::Kernel kernel : {FarthestPoint::avx2(), FarthestPoint::avx512()}) {
        if (kernel)
            kernels.push_back(kernel);
    }
    return kernels;
}

// A line's coordinates as the kernels read them, padded.
struct Coordinates {
    std::vector<double> xs, ys, scratch;
    double scale = 0;

    explicit Coordinates(size_t n)
        : xs(n + FarthestPoint::padding, 0.0), ys(n + FarthestPoint::padding, 0.0),
          scratch(n + FarthestPoint::padding, 0.0)
    {
    }
    void set(size_t i, double x, double y)
    {
        xs[i] = x;
        ys[i] = y;
        scale = std::max(scale, std::max(std::abs(x), std::abs(y)));
    }
    FarthestPoint::Farthest farthest(FarthestPoint::Kernel kernel, size_t start, size_t end, double tolerance)
    {
        const FarthestPoint::Line line{xs.data(), ys.data(), scratch.data()};
        const FarthestPoint::Range range{start, end};
        FarthestPoint::Farthest found;
        kernel(line, FarthestPoint::Tolerance(tolerance, scale), &range, 1, &found);
        return found;
    }
    // The largest distance to the chord, as distance() measures it.
    double largestDistance(size_t start, size_t end) const
    {
        double largest = 0;
        for (size_t i = start + 1; i < end; ++i) {
            largest =
                std::max(largest, InkGeometry::distance(QPointF(xs[i], ys[i]), QPointF(xs[start], ys[start]),
                                                        QPointF(xs[end], ys[end])));
        }
        return largest;
    }
};

// The wide kernel answers as the plain loop does: whether the farthest point
// is beyond and, when it is, which one.
void expectKernelsAgree(FarthestPoint::Kernel wide, Coordinates &line, size_t start, size_t end,
                        double tolerance)
{
    const auto a = line.farthest(FarthestPoint::plain(), start, end, tolerance);
    const auto b = line.farthest(wide, start, end, tolerance);
    ASSERT_EQ(a.beyond, b.beyond) << tolerance;
    if (a.beyond) {
        ASSERT_EQ(a.index, b.index) << tolerance;
    }
}

// Tolerances from nothing to beyond every point, and the farthest distance
// itself (where the point is dropped) and the steps either side of it, where
// only the exact measure can tell.
std::vector<double> tolerancesFor(double largest, double some)
{
    return {-1.0,       0.0, some, largest, std::nextafter(largest, 0.0), std::nextafter(largest, 1e300),
            2 * largest};
}

TEST(InkSimplify, BothKernelsFindTheSameFarthestPoint)
{
    // Where this processor has no AVX2 the plain loop alone serves, and the
    // thinning above has checked it.
    const std::vector<FarthestPoint::Kernel> kernels = wideKernels();
    if (kernels.empty())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937_64 random(5);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    for (int round = 0; round < 6000; ++round) {
        const size_t n = std::uniform_int_distribution<size_t>(3, 90)(random);
        Coordinates line(n);
        for (size_t i = 0; i < n; ++i) {
            // Quarter-point grid in some rounds, so ties abound; tiny steps in
            // others, where chords are too short for the bound; far from the
            // origin in others, where the coordinates' rounding is largest.
            const double tiny = round % 5 == 4 ? 1e-150 : 1;
            const double far = round % 7 == 6 ? 1e5 : 0;
            line.set(i, far + (round % 2 ? std::round(uniform(0, 40)) / 4 : uniform(-500, 500)) * tiny,
                     -far + (round % 2 ? std::round(uniform(0, 8)) / 4 : uniform(-500, 500) * (round % 3)) *
                                tiny);
        }
        const size_t start = std::uniform_int_distribution<size_t>(0, n - 3)(random);
        const size_t end = std::uniform_int_distribution<size_t>(start + 2, n - 1)(random);
        for (const FarthestPoint::Kernel wide : kernels) {
            for (const double tolerance : tolerancesFor(line.largestDistance(start, end), uniform(0, 3)))
                ASSERT_NO_FATAL_FAILURE(expectKernelsAgree(wide, line, start, end, tolerance)) << round;
        }
    }
}

TEST(InkSimplify, BothKernelsAgreeOnShortRangesAtTheLineEnds)
{
    // Ranges of one to two dozen inner points, the kind most splits leave
    // (the kernels keep up to two vectors of them in registers), ending at
    // the line's last point so the vectors reach into the padding.
    const std::vector<FarthestPoint::Kernel> kernels = wideKernels();
    if (kernels.empty())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937_64 random(17);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    for (int round = 0; round < 6000; ++round) {
        const size_t inner = 1 + static_cast<size_t>(round % 24);
        const size_t n = inner + 2 + static_cast<size_t>(round % 3);
        Coordinates line(n);
        for (size_t i = 0; i < n; ++i) {
            line.set(i, round % 2 ? std::round(uniform(0, 40)) / 4 : uniform(-50, 50),
                     round % 2 ? std::round(uniform(0, 8)) / 4 : uniform(-50, 50));
        }
        const size_t end = n - 1;
        const size_t start = end - inner - 1;
        for (const FarthestPoint::Kernel wide : kernels) {
            for (const double tolerance : tolerancesFor(line.largestDistance(start, end), uniform(0, 3)))
                ASSERT_NO_FATAL_FAILURE(expectKernelsAgree(wide, line, start, end, tolerance)) << round;
        }
    }
}

TEST(InkSimplify, BothKernelsTellApartPointsAStepApart)
{
    // Points whose distances differ by a step in the last place, or not at
    // all, on slanted chords where the bound and the exact measure round
    // differently: only the exact measure may pick among them. The near
    // points sit at every position of the range, in ranges short and long.
    const std::vector<FarthestPoint::Kernel> kernels = wideKernels();
    if (kernels.empty())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937_64 random(23);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    for (int round = 0; round < 3000; ++round) {
        const size_t inner = 1 + static_cast<size_t>(round % 40);
        const size_t n = inner + 2;
        Coordinates line(n);
        const QPointF a(uniform(0, 1600), uniform(0, 1000));
        const double angle = uniform(0, 6.3);
        const QPointF along(std::cos(angle), std::sin(angle));
        const QPointF across(-along.y(), along.x());
        const double length = uniform(1, 300);
        const double height = uniform(0.2, 2);
        const size_t far1 = std::uniform_int_distribution<size_t>(1, inner)(random);
        const size_t far2 = std::uniform_int_distribution<size_t>(1, inner)(random);
        for (size_t i = 0; i < n; ++i) {
            const double t = length * static_cast<double>(i) / static_cast<double>(n - 1);
            double h = uniform(-0.5, 0.5) * height;
            if (i == far1 || i == far2)
                h = std::nextafter(height, round % 3 == 0 ? 0.0 : 1e300);
            if (i == 0 || i == n - 1)
                h = 0;
            const QPointF p = a + along * t + across * h;
            line.set(i, p.x(), p.y());
        }
        for (const FarthestPoint::Kernel wide : kernels) {
            for (const double tolerance : tolerancesFor(line.largestDistance(0, n - 1), height * 0.999))
                ASSERT_NO_FATAL_FAILURE(expectKernelsAgree(wide, line, 0, n - 1, tolerance)) << round;
        }
    }
}

TEST(InkSimplify, HandDrawnLinesThinAsTheStraightforwardThinningThins)
{
    // Long lines with a pen's tremor at the tolerances drawing uses: the case
    // the four-wide kernel is for.
    std::mt19937 random(7);
    std::normal_distribution<double> tremor(0, 0.15);
    for (int round = 0; round < 40; ++round) {
        std::vector<QPointF> line;
        QPointF p(100 + round, 100);
        double heading = round * 0.3;
        // One line long enough that the thinning lets its working memory go
        // after it, and the lines after it start afresh.
        const int count = round == 20 ? 30000 : 400 + round * 40;
        for (int i = 0; i < count; ++i) {
            heading += 0.02 * std::sin(i * 0.01 * (round + 1)) + tremor(random) * 0.1;
            p += QPointF(std::cos(heading), std::sin(heading) * 0.6);
            // Every few rounds on the quarter-point grid the wire keeps.
            const QPointF q(p.x() + tremor(random), p.y() + tremor(random));
            line.push_back(round % 4 == 3 ? QPointF(std::round(q.x() * 4) / 4, std::round(q.y() * 4) / 4)
                                          : q);
        }
        for (const double tolerance : {0.25, 0.35, 0.5, 1.0}) {
            const std::vector<QPointF> thinned = InkGeometry::simplify(line, tolerance);
            ASSERT_TRUE(sameLine(thinned, referenceSimplify(line, tolerance))) << round << " " << tolerance;
            EXPECT_LT(thinned.size(), line.size());
        }
    }
}

TEST(InkSimplify, AdversarialLinesThinAsTheStraightforwardThinningThins)
{
    // Lines made to meet the rare turns of the kernels: ties between points
    // at one distance, chords of no length, repeated and collinear points,
    // and coordinates near the edges of where squares are roots.
    const auto zigzag = [](int count, double height, double scale) {
        std::vector<QPointF> line;
        for (int i = 0; i < count; ++i)
            line.emplace_back(i * scale, (i % 2 ? height : -height) * scale);
        return line;
    };
    const auto repeated = [](std::vector<QPointF> line, int times) {
        std::vector<QPointF> out;
        for (const QPointF &p : line)
            out.insert(out.end(), static_cast<size_t>(times), p);
        return out;
    };
    const auto loop = [](int count, double radius, QPointF centre) {
        std::vector<QPointF> line;
        for (int i = 0; i <= count; ++i) {
            const double a = 6.283185307179586 * i / count;
            line.push_back(centre + QPointF(std::cos(a), std::sin(a)) * radius);
        }
        line.back() = line.front(); // closed: the first chord has no length
        return line;
    };
    const auto arc = [](int count, double scale) {
        // Symmetric about the middle: mirrored points lie at equal distances.
        std::vector<QPointF> line;
        for (int i = 0; i < count; ++i) {
            const double u = (i - (count - 1) / 2.0) / count;
            line.emplace_back(u * scale, (0.25 - u * u) * scale);
        }
        return line;
    };
    struct Case {
        const char *name;
        std::vector<QPointF> line;
        std::vector<double> tolerances;
    };
    std::vector<Case> cases = {
        {"zigzag: every inner point ties", zigzag(41, 1, 1), {0, 0.5, 1, 2}},
        {"zigzag on the quarter grid", zigzag(200, 0.25, 1), {0, 0.125, 0.25}},
        {"every point three times", repeated(zigzag(30, 2, 0.75), 3), {0, 0.5, 1.5}},
        {"one point over and over", std::vector<QPointF>(50, QPointF(3, 4)), {0, 1}},
        {"collinear, evenly spaced", zigzag(100, 0, 1), {0, 1e-9}},
        {"a closed loop", loop(300, 40, {100, 100}), {0.1, 0.35, 5}},
        {"a symmetric arc", arc(257, 64), {0, 0.25, 0.35, 1}},
        {"huge but tame", zigzag(60, 3, 1e58), {0, 1e57, 3e58}},
        {"huge, past where the bound is sure", zigzag(60, 3, 1e99), {0, 1e98, 3e99}},
        {"beyond tame", zigzag(60, 3, 1e200), {0, 1e199}},
        {"tiny steps", zigzag(60, 3, 1e-146), {0, 1e-147, 1e-146}},
        // From tolerances the coordinates' rounding swamps to ones it barely
        // touches.
        {"far from the origin", arc(300, 1e-3), {0, 1e-6, 4e-6, 1e-5, 1e-4}},
    };
    // Far from the origin, small steps: the rounding of the coordinates
    // themselves decides.
    for (QPointF &p : cases.back().line)
        p += QPointF(1e6, -2e6);
    for (const Case &c : cases) {
        for (const double tolerance : c.tolerances) {
            EXPECT_TRUE(
                sameLine(InkGeometry::simplify(c.line, tolerance), referenceSimplify(c.line, tolerance)))
                << c.name << " at " << tolerance;
        }
    }
}
