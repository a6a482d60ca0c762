#pragma once

#include <cstddef>

namespace quillet::InkGeometry::FarthestPoint {

// The distance of each point is what distance(p, a, b) gives, found with the
// same arithmetic in the same order (no fused multiply-add), so the kept
// points never change: the chord is worked out once per range, the points
// are read from two coordinate arrays, and squares are compared instead of
// distances. In the range where the distance is the square's root, a square
// no larger than the largest so far cannot win, and only the winner pays for
// the root. Outside that range the exact distance decides, as before. The
// four-wide kernel runs where the processor has AVX2, the plain loop elsewhere.

struct Farthest {
    double distance = 0;
    double square = 0; // largest in-range square met; its root is <= distance
    size_t index = 0;
};

// The point of xs/ys strictly between `start` and `end` farthest from the
// chord between those two, the first of equals; `squares` is room for one
// square per point of the line. All three arrays reach at least `padding`
// elements past the line's last point (read, and written, never used).
inline constexpr size_t padding = 4;

using Kernel = Farthest (*)(const double *xs, const double *ys, double *squares, size_t start, size_t end);

Farthest plain(const double *xs, const double *ys, double *squares, size_t start, size_t end);
// The four-wide kernel; null where the processor or the build has no AVX2.
Kernel avx2();
// The fastest this processor runs, chosen once.
Kernel best();

} // namespace quillet::InkGeometry::FarthestPoint
