#pragma once

#include <QImage>
#include <QSize>

namespace quillet {

// The painted look of a city photograph, worked out on the CPU like the
// window's other pictures. Surfaces are smoothed into flat patches of colour,
// but only among pixels at a like distance, so no colour bleeds across the
// edge of a building; where the distance jumps, a soft ink line is drawn.
//
// `size`: the picture's pixel size (the colour picture's own).
// `softness`: the reach of the smoothing, pixels.
// `ink`: how dark the lines at distance jumps are, 0 (none) to 1 (black).
// The depth picture holds distance in its red channel, 0 near to 255 far
// (the sky). Where the colour picture is clear (no city) the result is clear.
// Deterministic: the same inputs give the same pixels.
QImage cityPaint(QSize size, const QImage &color, const QImage &depth, float softness, float ink);

} // namespace quillet
