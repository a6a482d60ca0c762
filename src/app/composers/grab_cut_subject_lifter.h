#pragma once

#include "app/composers/subject_lifter.h"
#include "core/support/described_error.h"

namespace quillet {

// A failure inside the lifting library, passed on to the cutter's caller.
class SubjectLiftError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

// Lifts the subject with OpenCV's GrabCut, coarse to fine: first on a copy of
// at most 256 pixels, where a band along the border is taken as background
// and a centred ellipse as probable foreground; then on a copy of at most 512
// pixels, where only a narrow band around the coarse outline is left to
// decide. GrabCut's cost grows steeply with the pixels it must decide (a
// detailed photo took seconds at 512 pixels), so the fine pass settles just
// the edge. Regions under 1 % of the picture are dropped, and a result of
// under 0.5 % or over 95 % foreground counts as no subject. The random
// generator is seeded, so the same picture always gives the same mask.
class GrabCutSubjectLifter final : public SubjectLifter {
public:
    std::optional<QImage> lift(const QImage &picture) const override;

    static constexpr int coarseSide = 256;
    static constexpr int coarseIterations = 5;
    static constexpr int workingSide = 512;
    static constexpr int fineIterations = 2;
    static constexpr int edgeBand = 8;             // fine pixels either side of the coarse outline
    static constexpr double borderBand = 0.04;     // of each side
    static constexpr double ellipseAxes = 0.36;    // half-axes, of each side
    static constexpr double smallestRegion = 0.01; // of the picture's area
    static constexpr double leastForeground = 0.005;
    static constexpr double mostForeground = 0.95;
};

} // namespace quillet
