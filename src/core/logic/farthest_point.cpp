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

Farthest farthestPlain(const double *xs, const double *ys, double * /*squares*/, size_t start, size_t end,
                       const Tolerance &tolerance)
{
    const Chord chord(xs, ys, start, end);
    Running farthest;
    farthest.index = start;
    for (size_t i = start + 1; i < end; ++i) {
        double dx = 0;
        double dy = 0;
        chord.offset(xs[i], ys[i], dx, dy);
        consider(i, dx, dy, farthest);
    }
    return {farthest.distance > tolerance.distance, farthest.distance, farthest.index};
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLET_FARTHEST_AVX2 1

// Four points at a time: the squares of all points and their largest, then,
// only when that is beyond the tolerance, the first point that reaches it.
// Tame coordinates keep every square finite and below the ordinary range's
// top; a largest square below its bottom is left to the plain loop. Compiled
// for AVX2 only (no FMA), so every lane rounds as the plain loop does.
__attribute__((target("avx2"))) inline __m256d squaresOf(const double *xs, const double *ys, size_t i,
                                                         __m256d ax, __m256d ay, __m256d vx, __m256d vy,
                                                         __m256d g)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1);
    const __m256d px = _mm256_loadu_pd(xs + i);
    const __m256d py = _mm256_loadu_pd(ys + i);
    const __m256d dot =
        _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(px, ax), vx), _mm256_mul_pd(_mm256_sub_pd(py, ay), vy));
    // Clamped to [0, 1] as the plain loop does. Only -0 may stay where the
    // plain loop makes +0, which changes no square.
    const __m256d t = _mm256_max_pd(zero, _mm256_min_pd(one, _mm256_div_pd(dot, g)));
    const __m256d dx = _mm256_sub_pd(px, _mm256_add_pd(ax, _mm256_mul_pd(vx, t)));
    const __m256d dy = _mm256_sub_pd(py, _mm256_add_pd(ay, _mm256_mul_pd(vy, t)));
    return _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
}

// Lanes below `count` set, the rest clear.
__attribute__((target("avx2"))) inline __m256d inRange(size_t count)
{
    return _mm256_castsi256_pd(
        _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(count)), _mm256_set_epi64x(3, 2, 1, 0)));
}

__attribute__((target("avx2"))) Farthest farthestAvx2(const double *xs, const double *ys, double *squares,
                                                      size_t start, size_t end, const Tolerance &tolerance)
{
    const Chord chord(xs, ys, start, end);
    if (!(chord.g > 0))
        return farthestPlain(xs, ys, squares, start, end, tolerance);
    const __m256d ax = _mm256_set1_pd(chord.ax);
    const __m256d ay = _mm256_set1_pd(chord.ay);
    const __m256d vx = _mm256_set1_pd(chord.vx);
    const __m256d vy = _mm256_set1_pd(chord.vy);
    const __m256d g = _mm256_set1_pd(chord.g);
    const size_t inner = end - start - 1;
    if (inner <= 8) {
        // Most ranges are this short. Their squares stay in registers, and
        // nothing branches on them before the answer is made (the rare cases
        // aside), so the ranges after this one need not wait for it.
        const __m256d low = _mm256_and_pd(inRange(inner), squaresOf(xs, ys, start + 1, ax, ay, vx, vy, g));
        __m256d high = _mm256_setzero_pd();
        if (inner > 4) // (read only then: the padding ends four past the line)
            high = _mm256_and_pd(inRange(inner - 4), squaresOf(xs, ys, start + 5, ax, ay, vx, vy, g));
        alignas(32) double lanes[8];
        _mm256_store_pd(lanes, low);
        _mm256_store_pd(lanes + 4, high);
        const __m256d both = _mm256_max_pd(low, high);
        const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(both), _mm256_extractf128_pd(both, 1));
        const double largestSquare = _mm_cvtsd_f64(_mm_max_sd(half, _mm_unpackhi_pd(half, half)));
        if (!(largestSquare > 2 * ordinaryLow)) [[unlikely]]
            return farthestPlain(xs, ys, squares, start, end, tolerance);
        // As below: the first square near the largest whose root is the
        // largest root, nearly always the largest itself.
        const double distance = std::sqrt(largestSquare);
        const __m256d near =
            _mm256_set1_pd(std::bit_cast<double>(std::bit_cast<std::int64_t>(largestSquare) - 8));
        unsigned nearLanes = static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(low, near, _CMP_GE_OQ))) |
                             static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(high, near, _CMP_GE_OQ)))
                                 << 4;
        size_t k = static_cast<size_t>(std::countr_zero(nearLanes));
        while (lanes[k] != largestSquare && std::sqrt(lanes[k]) != distance) {
            nearLanes &= nearLanes - 1;
            k = static_cast<size_t>(std::countr_zero(nearLanes));
        }
        return {largestSquare > tolerance.square, distance, start + 1 + k};
    }
    __m256d largest = _mm256_setzero_pd();
    size_t i = start + 1;
    for (; i + 4 <= end; i += 4) {
        const __m256d square = squaresOf(xs, ys, i, ax, ay, vx, vy, g);
        largest = _mm256_max_pd(largest, square);
        _mm256_storeu_pd(squares + i, square);
    }
    if (i < end) {
        // The last few: lanes past the range count as 0.
        const __m256i laneNumbers = _mm256_set_epi64x(3, 2, 1, 0);
        const __m256d inRange = _mm256_castsi256_pd(
            _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(end - i)), laneNumbers));
        const __m256d square = _mm256_and_pd(inRange, squaresOf(xs, ys, i, ax, ay, vx, vy, g));
        largest = _mm256_max_pd(largest, square);
        _mm256_storeu_pd(squares + i, square);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, largest);
    const double largestSquare = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    if (!(largestSquare > 2 * ordinaryLow))
        return farthestPlain(xs, ys, squares, start, end, tolerance);
    // Squares below the ordinary range have roots under the largest one's,
    // and tame coordinates keep every square below its top.
    if (!(largestSquare > tolerance.square))
        return {};

    // The first point whose root equals the largest root. Squares with that
    // root lie within a few units in the last place of the largest, so the
    // first square near it is checked, and the search goes on past it only
    // when its root falls short.
    Farthest farthest{true, std::sqrt(largestSquare), start};
    const double near =
        std::bit_cast<double>(std::bit_cast<std::int64_t>(largestSquare) - 8); // still positive
    const __m256d nearVector = _mm256_set1_pd(near);
    for (size_t k = start + 1; k < end; k += 4) {
        int found = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(squares + k), nearVector, _CMP_GE_OQ));
        while (found != 0) {
            const size_t at = k + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(found)));
            if (squares[at] == largestSquare || std::sqrt(squares[at]) == farthest.distance) {
                farthest.index = at;
                return farthest;
            }
            found &= found - 1;
        }
    }
    return farthest;
}

// GCC 12 warns of an unset operand inside the plain forms of these (its bug
// 105593); the masked forms with every lane on are the same instructions.
__attribute__((target("avx512f"))) inline __m512d max8(__m512d a, __m512d b)
{
    return _mm512_mask_max_pd(a, 0xff, a, b);
}

__attribute__((target("avx512f"))) inline __m512d min8(__m512d a, __m512d b)
{
    return _mm512_mask_min_pd(a, 0xff, a, b);
}

__attribute__((target("avx512f"))) inline double largestOf8(__m512d v)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d halves = _mm256_max_pd(_mm512_mask_extractf64x4_pd(zero, 0xf, v, 0),
                                         _mm512_mask_extractf64x4_pd(zero, 0xf, v, 1));
    const __m128d quarters = _mm_max_pd(_mm256_castpd256_pd128(halves), _mm256_extractf128_pd(halves, 1));
    return _mm_cvtsd_f64(_mm_max_sd(quarters, _mm_unpackhi_pd(quarters, quarters)));
}

// The same eight points at a time, where the processor has AVX-512: twice
// the points per instruction, and masks for the end of a range. This file is
// built without contraction, so no lane fuses a multiply and an add.
__attribute__((target("avx512f"))) inline __m512d squaresOf8(const double *xs, const double *ys, size_t i,
                                                             __mmask8 lanes, __m512d ax, __m512d ay,
                                                             __m512d vx, __m512d vy, __m512d g)
{
    const __m512d zero = _mm512_setzero_pd();
    const __m512d one = _mm512_set1_pd(1);
    const __m512d px = _mm512_maskz_loadu_pd(lanes, xs + i);
    const __m512d py = _mm512_maskz_loadu_pd(lanes, ys + i);
    const __m512d dot =
        _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(px, ax), vx), _mm512_mul_pd(_mm512_sub_pd(py, ay), vy));
    const __m512d t = max8(zero, min8(one, _mm512_div_pd(dot, g)));
    const __m512d dx = _mm512_sub_pd(px, _mm512_add_pd(ax, _mm512_mul_pd(vx, t)));
    const __m512d dy = _mm512_sub_pd(py, _mm512_add_pd(ay, _mm512_mul_pd(vy, t)));
    // Lanes past the range count as 0.
    return _mm512_maskz_mov_pd(lanes, _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)));
}

inline __mmask8 firstLanes(size_t count)
{
    return count >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << count) - 1);
}

__attribute__((target("avx512f"))) Farthest farthestAvx512(const double *xs, const double *ys,
                                                           double *squares, size_t start, size_t end,
                                                           const Tolerance &tolerance)
{
    const size_t inner = end - start - 1;
    if (inner <= 8) // one or two four-wide steps, with less around them
        return farthestAvx2(xs, ys, squares, start, end, tolerance);
    const Chord chord(xs, ys, start, end);
    if (!(chord.g > 0))
        return farthestPlain(xs, ys, squares, start, end, tolerance);
    const __m512d ax = _mm512_set1_pd(chord.ax);
    const __m512d ay = _mm512_set1_pd(chord.ay);
    const __m512d vx = _mm512_set1_pd(chord.vx);
    const __m512d vy = _mm512_set1_pd(chord.vy);
    const __m512d g = _mm512_set1_pd(chord.g);
    if (inner <= 16) {
        // Many ranges are this short. Their squares stay in registers, and
        // nothing branches on them before the answer is made (the rare cases
        // aside), so the ranges after this one need not wait for it.
        const __m512d low = squaresOf8(xs, ys, start + 1, firstLanes(8), ax, ay, vx, vy, g);
        const __m512d high = squaresOf8(xs, ys, start + 9, firstLanes(inner - 8), ax, ay, vx, vy, g);
        const double largestSquare = largestOf8(max8(low, high));
        if (!(largestSquare > 2 * ordinaryLow)) [[unlikely]]
            return farthestPlain(xs, ys, squares, start, end, tolerance);
        // As in the long ranges: the first square near the largest whose
        // root is the largest root, nearly always the largest itself.
        const double distance = std::sqrt(largestSquare);
        const __m512d near =
            _mm512_set1_pd(std::bit_cast<double>(std::bit_cast<std::int64_t>(largestSquare) - 8));
        unsigned nearLanes = static_cast<unsigned>(_mm512_cmp_pd_mask(low, near, _CMP_GE_OQ)) |
                             static_cast<unsigned>(_mm512_cmp_pd_mask(high, near, _CMP_GE_OQ)) << 8;
        alignas(64) double lanes[16];
        _mm512_store_pd(lanes, low);
        _mm512_store_pd(lanes + 8, high);
        size_t k = static_cast<size_t>(std::countr_zero(nearLanes));
        while (lanes[k] != largestSquare && std::sqrt(lanes[k]) != distance) {
            nearLanes &= nearLanes - 1;
            k = static_cast<size_t>(std::countr_zero(nearLanes));
        }
        return {largestSquare > tolerance.square, distance, start + 1 + k};
    }
    __m512d largest = _mm512_setzero_pd();
    for (size_t i = start + 1; i < end; i += 8) {
        const __mmask8 lanes = firstLanes(end - i);
        const __m512d square = squaresOf8(xs, ys, i, lanes, ax, ay, vx, vy, g);
        largest = max8(largest, square);
        _mm512_mask_storeu_pd(squares + i, lanes, square);
    }
    const double largestSquare = largestOf8(largest);
    if (!(largestSquare > 2 * ordinaryLow))
        return farthestPlain(xs, ys, squares, start, end, tolerance);
    if (!(largestSquare > tolerance.square))
        return {};

    // As the four-wide kernel: the first square near the largest whose root
    // is the largest root.
    Farthest farthest{true, std::sqrt(largestSquare), start};
    const double near = std::bit_cast<double>(std::bit_cast<std::int64_t>(largestSquare) - 8);
    const __m512d nearVector = _mm512_set1_pd(near);
    for (size_t k = start + 1; k < end; k += 8) {
        const __mmask8 lanes = firstLanes(end - k);
        unsigned found =
            _mm512_mask_cmp_pd_mask(lanes, _mm512_maskz_loadu_pd(lanes, squares + k), nearVector, _CMP_GE_OQ);
        while (found != 0) {
            const size_t at = k + static_cast<size_t>(std::countr_zero(found));
            if (squares[at] == largestSquare || std::sqrt(squares[at]) == farthest.distance) {
                farthest.index = at;
                return farthest;
            }
            found &= found - 1;
        }
    }
    return farthest;
}

#endif

} // namespace

Tolerance::Tolerance(double distance) : distance(distance)
{
    if (std::isnan(distance)) {
        square = std::numeric_limits<double>::infinity(); // nothing is beyond
    } else if (distance < 0) {
        square = -std::numeric_limits<double>::infinity(); // everything is
    } else if (distance >= 1e146) {
        square = std::numeric_limits<double>::infinity(); // roots of ordinary squares are below 1e145
    } else if (distance < 1e-146) {
        square = 0; // roots of ordinary squares are above 1e-145
    } else {
        // The square root is correctly rounded and never decreasing, so the
        // squares whose roots are at most the distance end at one square,
        // within a step or two of the distance squared.
        constexpr double up = std::numeric_limits<double>::infinity();
        double s = distance * distance;
        while (std::sqrt(s) > distance)
            s = std::nextafter(s, 0.0);
        while (std::sqrt(std::nextafter(s, up)) <= distance)
            s = std::nextafter(s, up);
        square = s;
    }
}

Farthest plain(const double *xs, const double *ys, double *squares, size_t start, size_t end,
               const Tolerance &tolerance)
{
    return farthestPlain(xs, ys, squares, start, end, tolerance);
}

Kernel avx2()
{
#ifdef QUILLET_FARTHEST_AVX2
    static const Kernel kernel = __builtin_cpu_supports("avx2") ? farthestAvx2 : nullptr;
    return kernel;
#else
    return nullptr;
#endif
}

Kernel avx512()
{
#ifdef QUILLET_FARTHEST_AVX2
    static const Kernel kernel = __builtin_cpu_supports("avx512f") ? farthestAvx512 : nullptr;
    return kernel;
#else
    return nullptr;
#endif
}

Kernel best()
{
    static const Kernel kernel = avx512() ? avx512() : avx2() ? avx2() : plain;
    return kernel;
}

} // namespace quillet::InkGeometry::FarthestPoint
