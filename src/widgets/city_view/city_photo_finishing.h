#pragma once

#include "city_renderer.h"
#include "core/window/window_uniforms.h"

#include <exception>

namespace quillet::CityPhotoFinishing {

// The camera's standing height above the ground, metres.
inline constexpr double cameraHeight = 40;

// How finely the page renders: a mutable setting read at each capture.
struct Quality {
    double supersample = 2;      // the page renders this many times finer
    double screenSpaceError = 8; // level-of-detail threshold of the tiles, pixels
};
Quality &quality();

// `image` resampled to width × height with a separable Lanczos-3 filter
// (premultiplied RGBA, 8 bits a channel). Null for an empty image or size.
QImage lanczos(const QImage &image, int width, int height);

// The photograph fitted to its shot: when the page delivered more pixels than
// the shot, the colour picture is downscaled with Lanczos and the depth
// picture resampled by nearest pixel, so no depth is blended across an edge.
// Otherwise, or when a picture cannot be made, the photograph as it came.
CityRenderer::Photograph keep(const CityRenderer::Photograph &photograph, const CityShot &shot);

// The words of a failure for the log, with `scrub` and any key= value blotted
// out by an ellipsis.
QString describe(const std::exception_ptr &error, const QString &scrub);
QString scrubbed(QString text, const QString &scrub);

} // namespace quillet::CityPhotoFinishing
