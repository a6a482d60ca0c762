#pragma once

#include "elevation.h"
#include "shadow.h"

#include <QImage>
#include <QRectF>

#include <functional>
#include <initializer_list>

class QPainter;

namespace quillet {

// Blurred drop shadows and blurs on the CPU, deterministic and without
// QGraphicsEffect: a layer is drawn into an offscreen image at the painter's
// device scale, its shadows are made from its opacity, then both are drawn.
class SoftShadow {
public:
    // Gaussian blur of a premultiplied ARGB32 image in place; `sigma` in pixels.
    static void blur(QImage &image, double sigma);

    // The Gaussian deviation, in points, of a shadow's blur radius.
    static double sigmaFor(double radius) { return radius / 2; }

    // Draws what `draw` paints inside `bounds` (local coordinates of `painter`)
    // as one layer, with `shadows` beneath it in the given order, and the
    // painter's opacity applied to the layer as a whole. The painter's
    // transform (rotation included) applies to layer and shadows alike.
    static void paintLayer(QPainter &painter, const QRectF &bounds, std::initializer_list<Shadow> shadows,
                           const std::function<void(QPainter &)> &draw);

    // Draws an item layer the way it sits on the board: risen by the
    // elevation's lift, over its ambient shadow and its contact shadow.
    static void paintElevated(QPainter &painter, const QRectF &bounds, const BoardElevation &elevation,
                              const std::function<void(QPainter &)> &draw);
};

} // namespace quillet
