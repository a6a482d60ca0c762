#pragma once

#include <cstddef>

namespace quillet::InkGeometry::FarthestPoint {

// Thinning asks, range after range, which point between the range's ends is
// farthest from the chord between them, and whether it lies strictly beyond
// the tolerance. The answer must be what distance(p, a, b) and "first of
// equals wins" give, to the bit, on every processor.
//
// The wide kernels first take, for every point, a bound that needs no
// division: with v the chord, w the step from its start to the point, and
// e how far w·v falls outside [0, v·v], the square of the distance to the
// chord times v·v is cross(w, v)² + e². Worked out in floating point it is
// within a few dozen units in the last place of the line's largest
// coordinate of the true distance, and so is what distance() gives; the
// tolerance below carries a slack far wider than both. From the largest
// bound alone:
// - a range whose points all lie clearly within the tolerance is dropped;
// - otherwise only the points whose bound comes near the largest can be the
//   farthest, and when there is one such point, clearly beyond, it is the
//   split point;
// - in every other case (near ties, a farthest point near the tolerance)
//   those few points are measured exactly as distance() measures them.
// The plain loop measures every point exactly; it serves coordinates the
// bound is not sure for (huge, or not numbers), tiny chords and tolerances
// the slack would swamp, and processors without AVX2.

// Each coordinate array, and the scratch, reach `padding` elements past the
// line's last point (read, and written, never used).
inline constexpr size_t padding = 16;

// Coordinates up to this size, where no bound square can overflow.
inline constexpr double tameLimit = 0x1p200;
// The largest size of the first `count` coordinates of each array; not a
// number if any is not one.
double largestSize(const double *xs, const double *ys, size_t count);

struct Tolerance {
    double distance = 0;
    // Whether the bound may decide: `scale` (the largest coordinate size of
    // the line) is tame, and the tolerance neither tiny nor huge beside it.
    bool bounded = false;
    // How far a bound's root or a measured distance may be from the true
    // distance, with room to spare.
    double slack = 0;
    // A range whose largest bound is at most the chord's square times this
    // has every point within the tolerance ...
    double withinSquare = 0;
    // ... and above it times this, its farthest point is beyond.
    double beyondSquare = 0;
    // Only points whose bound is at least the largest times this (above 0)
    // can be the farthest.
    double nearShare = 0;

    Tolerance(double distance, double scale);
};

struct Line {
    const double *xs;
    const double *ys;
    double *scratch; // room for one value per point
};

struct Range {
    size_t start;
    size_t end;
};

// (No initial values: a round's answers are written before they are read.)
struct Farthest {
    // Whether the farthest point strictly between the ends lies strictly
    // beyond the tolerance; its index (the first of equals) only when it does.
    bool beyond;
    size_t index;
};

// Answers `count` ranges; the ranges' answers do not depend on each other.
using Kernel = void (*)(const Line &line, const Tolerance &tolerance, const Range *ranges, size_t count,
                        Farthest *found);

// Any coordinates at all.
Kernel plain();
// Four points at a time, for tame coordinates only; null where the processor
// or the build has no AVX2.
Kernel avx2();
// Eight at a time, likewise, where the processor has AVX-512.
Kernel avx512();
// The fastest this processor runs on tame coordinates, chosen once.
Kernel best();

} // namespace quillet::InkGeometry::FarthestPoint
