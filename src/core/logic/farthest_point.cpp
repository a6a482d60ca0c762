#include "farthest_point.h"

#include "ink_geometry.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quillet::InkGeometry::FarthestPoint {

namespace {

// Where length() takes the square's root.
constexpr double ordinaryLow = 1e-290;
constexpr double ordinaryHigh = 1e290;

inline bool isOrdinarySquare(double square)
{
    return square > ordinaryLow && square < ordinaryHigh;
}

// The farthest point so far, and the largest in-range square met (its root is
// at most the distance).
struct Running {
    double distance = 0;
    double square = 0;
    size_t index = 0;
};

inline void consider(size_t i, double dx, double dy, Running &farthest)
{
    const double square = dx * dx + dy * dy;
    double d = 0;
    if (isOrdinarySquare(square)) {
        if (square <= farthest.square)
            return;
        farthest.square = square;
        d = std::sqrt(square);
    } else {
        d = length(dx, dy);
    }
    if (d > farthest.distance) {
        farthest.distance = d;
        farthest.index = i;
    }
}

// The chord from point `start` to point `end` and the step from `a` to the
// closest point of the chord, as distance(p, a, b) works them out.
struct Chord {
    double ax, ay, vx, vy, g;

    Chord(const double *xs, const double *ys, size_t start, size_t end)
        : ax(xs[start]), ay(ys[start]), vx(xs[end] - xs[start]), vy(ys[end] - ys[start]), g(vx * vx + vy * vy)
    {
    }

    void offset(double px, double py, double &dx, double &dy) const
    {
        double cx = ax;
        double cy = ay;
        if (g > 0) {
            double t = ((px - ax) * vx + (py - ay) * vy) / g;
            if (t <= 0)
                t = 0;
            else if (t > 1)
                t = 1;
            cx = ax + vx * t;
            cy = ay + vy * t;
        }
        dx = px - cx;
        dy = py - cy;
    }
};

inline Farthest measured(const Running &farthest, const Tolerance &tolerance)
{
    return {farthest.distance > tolerance.distance, farthest.index};
}

Farthest farthestPlain(const Line &line, const Tolerance &tolerance, Range range)
{
    const Chord chord(line.xs, line.ys, range.start, range.end);
    Running farthest;
    farthest.index = range.start;
    for (size_t i = range.start + 1; i < range.end; ++i) {
        double dx = 0;
        double dy = 0;
        chord.offset(line.xs[i], line.ys[i], dx, dy);
        consider(i, dx, dy, farthest);
    }
    return measured(farthest, tolerance);
}

void plainRanges(const Line &line, const Tolerance &tolerance, const Range *ranges, size_t count,
                 Farthest *found)
{
    for (size_t r = 0; r < count; ++r)
        found[r] = farthestPlain(line, tolerance, ranges[r]);
}

// A coordinate's size as a number whose order as an integer is the size's,
// with a not-a-number above every other: a running largest of these keeps
// a not-a-number, where one of doubles would drop it.
inline std::uint64_t sizeBits(double coordinate)
{
    return std::bit_cast<std::uint64_t>(coordinate) & ~(std::uint64_t{1} << 63);
}

double plainSize(const double *xs, const double *ys, size_t count)
{
    std::uint64_t largest = 0;
    for (size_t i = 0; i < count; ++i)
        largest = std::max({largest, sizeBits(xs[i]), sizeBits(ys[i])});
    return std::bit_cast<double>(largest);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLET_FARTHEST_WIDE 1

// The lane types carry their instruction set's target and are inlined into
// the entry points below, which carry it too (`flatten`), so nothing here
// runs outside them;
// GCC's note that passing vectors outside their instruction set changes the
// calling convention is therefore moot (it comes at the end of the file, so
// is silenced to the end).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Below this the chord is too short for the bound's slack to hold (a
// product's underflow, divided by the chord, could outgrow it).
constexpr double shortestChordSquare = 0x1p-200;

// The exact measure inlined beside these rounds as the plain loop does: the
// file is built without contraction, so no multiply and add are fused.
struct FourLanes {
    using Real = __m256d;
    static constexpr size_t width = 4;
    // clang-format off
    __attribute__((target("avx2"))) static Real all(double x) { return _mm256_set1_pd(x); }
    __attribute__((target("avx2"))) static Real load(const double *p) { return _mm256_loadu_pd(p); }
    __attribute__((target("avx2"))) static void store(double *p, Real v) { _mm256_storeu_pd(p, v); }
    __attribute__((target("avx2"))) static Real add(Real a, Real b) { return _mm256_add_pd(a, b); }
    __attribute__((target("avx2"))) static Real sub(Real a, Real b) { return _mm256_sub_pd(a, b); }
    __attribute__((target("avx2"))) static Real mul(Real a, Real b) { return _mm256_mul_pd(a, b); }
    __attribute__((target("avx2"))) static Real min(Real a, Real b) { return _mm256_min_pd(a, b); }
    __attribute__((target("avx2"))) static Real max(Real a, Real b) { return _mm256_max_pd(a, b); }
    // clang-format on
    // Lanes from `count` on cleared.
    __attribute__((target("avx2"))) static Real firstLanes(Real v, size_t count)
    {
        const __m256i in =
            _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(std::min<size_t>(count, 4))),
                               _mm256_set_epi64x(3, 2, 1, 0));
        return _mm256_and_pd(_mm256_castsi256_pd(in), v);
    }
    __attribute__((target("avx2"))) static unsigned atLeast(Real v, Real w)
    {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(v, w, _CMP_GE_OQ)));
    }
    __attribute__((target("avx2"))) static double largest(Real v)
    {
        const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
        return _mm_cvtsd_f64(_mm_max_sd(half, _mm_unpackhi_pd(half, half)));
    }
    // Each lane the larger size (sizeBits) of the two.
    __attribute__((target("avx2"))) static Real largerBits(Real a, Real b)
    {
        const __m256i magnitude = _mm256_set1_epi64x(0x7fffffffffffffff);
        const __m256i x = _mm256_and_si256(_mm256_castpd_si256(a), magnitude);
        const __m256i y = _mm256_and_si256(_mm256_castpd_si256(b), magnitude);
        return _mm256_castsi256_pd(_mm256_blendv_epi8(y, x, _mm256_cmpgt_epi64(x, y)));
    }
    __attribute__((target("avx2"))) static std::uint64_t largestBits(Real v)
    {
        alignas(32) std::uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), _mm256_castpd_si256(v));
        return std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
    }
};

// GCC 12 warns of an unset operand inside the plain forms of some of these
// (its bug 105593); the masked forms with every lane on are the same
// instructions.
struct EightLanes {
    using Real = __m512d;
    static constexpr size_t width = 8;
    static constexpr __mmask8 every = 0xff;
    // clang-format off
    __attribute__((target("avx512f"))) static Real all(double x) { return _mm512_set1_pd(x); }
    __attribute__((target("avx512f"))) static Real load(const double *p) { return _mm512_loadu_pd(p); }
    __attribute__((target("avx512f"))) static void store(double *p, Real v) { _mm512_storeu_pd(p, v); }
    __attribute__((target("avx512f"))) static Real add(Real a, Real b) { return _mm512_add_pd(a, b); }
    __attribute__((target("avx512f"))) static Real sub(Real a, Real b) { return _mm512_sub_pd(a, b); }
    __attribute__((target("avx512f"))) static Real mul(Real a, Real b) { return _mm512_mul_pd(a, b); }
    __attribute__((target("avx512f"))) static Real min(Real a, Real b) { return _mm512_mask_min_pd(a, every, a, b); }
    __attribute__((target("avx512f"))) static Real max(Real a, Real b) { return _mm512_mask_max_pd(a, every, a, b); }
    // clang-format on
    __attribute__((target("avx512f"))) static Real firstLanes(Real v, size_t count)
    {
        const auto lanes = count >= 8 ? every : static_cast<__mmask8>((1u << count) - 1);
        return _mm512_maskz_mov_pd(lanes, v);
    }
    __attribute__((target("avx512f"))) static unsigned atLeast(Real v, Real w)
    {
        return static_cast<unsigned>(_mm512_cmp_pd_mask(v, w, _CMP_GE_OQ));
    }
    __attribute__((target("avx512f"))) static double largest(Real v)
    {
        const __m256d zero = _mm256_setzero_pd();
        const __m256d halves = _mm256_max_pd(_mm512_mask_extractf64x4_pd(zero, 0xf, v, 0),
                                             _mm512_mask_extractf64x4_pd(zero, 0xf, v, 1));
        const __m128d quarters = _mm_max_pd(_mm256_castpd256_pd128(halves), _mm256_extractf128_pd(halves, 1));
        return _mm_cvtsd_f64(_mm_max_sd(quarters, _mm_unpackhi_pd(quarters, quarters)));
    }
    __attribute__((target("avx512f"))) static Real largerBits(Real a, Real b)
    {
        const __m512i magnitude = _mm512_set1_epi64(0x7fffffffffffffff);
        const __m512i x = _mm512_and_si512(_mm512_castpd_si512(a), magnitude);
        return _mm512_castsi512_pd(
            _mm512_mask_max_epu64(x, every, x, _mm512_and_si512(_mm512_castpd_si512(b), magnitude)));
    }
    __attribute__((target("avx512f"))) static std::uint64_t largestBits(Real v)
    {
        alignas(64) std::uint64_t lanes[8];
        _mm512_store_si512(lanes, _mm512_castpd_si512(v));
        return std::max({lanes[0], lanes[1], lanes[2], lanes[3], lanes[4], lanes[5], lanes[6], lanes[7]});
    }
};

// The bound's shape, once per instruction set. Clang wants the set's target
// on every function that passes a vector; GCC inlines the shape into the
// targeted entry points as it is (and its target pragma made it slower).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#endif
namespace fourWide {
#include "farthest_point_wide.inc"
} // namespace fourWide
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#endif
namespace eightWide {
#include "farthest_point_wide.inc"
} // namespace eightWide
#if defined(__clang__)
#pragma clang attribute pop
#endif

__attribute__((target("avx2"), flatten)) void fourLaneRanges(const Line &line, const Tolerance &tolerance,
                                                             const Range *ranges, size_t count,
                                                             Farthest *found)
{
    fourWide::boundedRanges<FourLanes>(line, tolerance, ranges, count, found);
}

__attribute__((target("avx2"), flatten)) double fourLaneSize(const double *xs, const double *ys, size_t count)
{
    return fourWide::wideSize<FourLanes>(xs, ys, count);
}

__attribute__((target("avx512f"), flatten)) double eightLaneSize(const double *xs, const double *ys,
                                                                 size_t count)
{
    return eightWide::wideSize<EightLanes>(xs, ys, count);
}

__attribute__((target("avx512f"), flatten)) void eightLaneRanges(const Line &line, const Tolerance &tolerance,
                                                                 const Range *ranges, size_t count,
                                                                 Farthest *found)
{
    eightWide::boundedRanges<EightLanes>(line, tolerance, ranges, count, found);
}

#endif

} // namespace

Tolerance::Tolerance(double distance, double scale) : distance(distance)
{
    // The bound's root and the measured distance each lie within a few dozen
    // units in the last place of `scale` (2⁻⁵³ × scale) of the true distance;
    // the slack is 2¹³ times that. Kept to tame scales, to chords of at least
    // shortestChordSquare and to tolerances from 2⁻⁹⁰ to 2³⁰⁰, at least
    // twice the slack, no square compared overflows, and underflow's share
    // of any is far below the slack; a relative step of 2⁻⁴⁰ covers the
    // rounding of the limits themselves.
    if (!(scale <= tameLimit) || !(distance >= 0x1p-90 && distance <= 0x1p300))
        return;
    slack = scale * 0x1p-40;
    if (!(slack <= distance / 2))
        return;
    // A point whose root is 2 × slack short of the largest falls this share
    // short of it, or more, when the range is not within (its largest root
    // is nearly distance − slack or more).
    const double shortfall = 4 * slack / (distance - slack);
    if (!(shortfall < 1))
        return; // (every point near the largest: the plain loop is as quick)
    bounded = true;
    constexpr double less = 1 - 0x1p-40;
    constexpr double more = 1 + 0x1p-40;
    withinSquare = (distance - slack) * (distance - slack) * less;
    beyondSquare = (distance + slack) * (distance + slack) * more;
    // (Squared, as the bounds are.)
    nearShare = (1 - shortfall) * (1 - shortfall) * less;
}

double largestSize(const double *xs, const double *ys, size_t count)
{
    using Size = double (*)(const double *, const double *, size_t);
#ifdef QUILLET_FARTHEST_WIDE
    static const Size size = __builtin_cpu_supports("avx512f") ? eightLaneSize
                             : __builtin_cpu_supports("avx2")  ? fourLaneSize
                                                               : plainSize;
#else
    static const Size size = plainSize;
#endif
    return size(xs, ys, count);
}

Kernel plain()
{
    return plainRanges;
}

Kernel avx2()
{
#ifdef QUILLET_FARTHEST_WIDE
    static const Kernel kernel = __builtin_cpu_supports("avx2") ? fourLaneRanges : nullptr;
    return kernel;
#else
    return nullptr;
#endif
}

Kernel avx512()
{
#ifdef QUILLET_FARTHEST_WIDE
    static const Kernel kernel = __builtin_cpu_supports("avx512f") ? eightLaneRanges : nullptr;
    return kernel;
#else
    return nullptr;
#endif
}

Kernel best()
{
    static const Kernel kernel = avx512() ? avx512() : avx2() ? avx2() : plain();
    return kernel;
}

} // namespace quillet::InkGeometry::FarthestPoint

#if defined(QUILLET_FARTHEST_WIDE)
#pragma GCC diagnostic pop
#endif
