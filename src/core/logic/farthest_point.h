#pragma once

#include <cstddef>

namespace quillet::InkGeometry::FarthestPoint {

// The distance of each point is what distance(p, a, b) gives, found with the
// same arithmetic in the same order (no fused multiply-add), so the kept
// points never change: the chord is worked out once per range, the points
// are read from two coordinate arrays, and squares are compared instead of
// distances. In the range where the distance is the square's root, the
// largest square alone says whether the farthest point is beyond the
// tolerance (through the largest square whose root is not), and only a point
// that is kept pays for finding its index and its root. Outside that range
// the exact distance decides, as before. The eight-wide kernel runs where the
// processor has AVX-512, the four-wide one where it has AVX2, the plain loop
// elsewhere; both wide ones keep a short range's squares in registers.

// A tolerance and the largest square whose root is at most the tolerance, as
// far as squares in the range where distances are roots go: a root there is
// beyond the tolerance exactly when its square is beyond `square`.
struct Tolerance {
    double distance = 0;
    double square = 0;

    explicit Tolerance(double distance);
};

struct Farthest {
    // Whether the farthest point lies strictly beyond the tolerance; the
    // distance and index are only found for a point that does.
    bool beyond = false;
    double distance = 0;
    size_t index = 0;
};

// The point of xs/ys strictly between `start` and `end` farthest from the
// chord between those two, the first of equals; `squares` is room for one
// square per point of the line. All three arrays reach at least `padding`
// elements past the line's last point (read, and written, never used).
inline constexpr size_t padding = 4;

using Kernel = Farthest (*)(const double *xs, const double *ys, double *squares, size_t start, size_t end,
                            const Tolerance &tolerance);

// Any coordinates at all.
Farthest plain(const double *xs, const double *ys, double *squares, size_t start, size_t end,
               const Tolerance &tolerance);
// Whether every coordinate is finite and at most `tameLimit` in size: then no
// square of the kernels below can overflow or fail to be a number.
inline constexpr double tameLimit = 1e100;
inline bool isTame(double coordinate)
{
    // False for a not-a-number too.
    return (coordinate <= tameLimit) & (coordinate >= -tameLimit);
}
// The four-wide kernel, for tame coordinates only; null where the processor or
// the build has no AVX2.
Kernel avx2();
// The eight-wide kernel, likewise, where the processor has AVX-512.
Kernel avx512();
// The fastest this processor runs on tame coordinates, chosen once.
Kernel best();

} // namespace quillet::InkGeometry::FarthestPoint
