#pragma once

#include "core/window/window_uniforms.h"

#include <QImage>
#include <QSizeF>

#include <vector>

namespace quillet {

class CityPhoto;
class WindowShaders;

// The picture under a pane's glass: the sky at the pane's place and time with
// the city photo over it, seen through the window's lens. Safe to call from
// any thread: it reads only its arguments and the fixed images.
namespace CompositeCanvas {

// The moon's picture (a grey pixel when the resource is missing), a fully
// transparent pixel for a missing city photo and a far-away pixel for a
// missing depth image. Each is made once.
const QImage &moon();
const QImage &emptyCity();
const QImage &emptyDepth();

// The canvas over `size` points at `scale`. Without pictures (`shaders` null):
// the photo stretched to fill while keeping its aspect, or the waiting sky's
// top colour without a photo.
QImage render(const WindowShaders *shaders, const CityPhoto *photo, const std::vector<float> &uniforms,
              const WindowLens &lens, QSizeF size, qreal scale);

} // namespace CompositeCanvas

} // namespace quillet
