#pragma once

#include "canvas_transform.h"

#include <QRectF>

namespace quillet {

// Makes the transforms that lay the 1600 × 1000 canvas into a view.
namespace VirtualCanvas {

// The whole canvas inside the view, centred (the editor).
CanvasTransform aspectFit(const QRectF &view);
// The view covered by the canvas, centred, overflow cut off (the desktop).
CanvasTransform aspectFill(const QRectF &view);

} // namespace VirtualCanvas
} // namespace quillet
