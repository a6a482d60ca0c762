#pragma once

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <cmath>
#include <limits>

namespace quillet {

// Qt's raster engine hands a blend of many spans of pixels to its helper
// threads, and a turned, smoothed picture makes many spans even of a few
// rows. A breathing curtain or the rain asks for many small areas to be
// painted again, and waking the threads for each costs more than the blend:
// measured with Qt 6.4, a turned item drawn four rows at a time stays on this
// thread and costs about a sixth of drawing it at once. Runs `draw` once per
// band, at most `rows` device rows tall, of where the window system lets the
// painter paint within `drawn` (logical points), each band set as the clip;
// or just once, as it is, when that is a single short band or cannot be
// worked out exactly. `draw` must leave the painter as it found it.
// With `rows` 0 the bands are the rectangles whole: a picture drawn
// untransformed onto the device's pixels is a plain copy under a rectangle,
// which the engine never hands out, but goes span by span under many.
template <typename Draw> void paintInBands(QPainter &painter, const QRectF &drawn, Draw draw, int rows = 4)
{
    const bool wholeRectangles = rows <= 0;
    if (wholeRectangles)
        rows = std::numeric_limits<int>::max();
    QPaintEngine *engine = painter.paintEngine();
    const QRegion system = engine ? engine->systemClip() : QRegion();
    const QTransform toDevice = painter.deviceTransform();
    const QTransform world = painter.worldTransform();
    if (system.isEmpty() || painter.hasClipping() || !world.isInvertible()) {
        draw();
        return;
    }
    const QRegion area = system & toDevice.mapRect(drawn).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (area.isEmpty())
        return; // nothing of it may be painted
    // Device pixels map back to logical points exactly only under a whole
    // scale and a move by whole pixels; a clip that missed by a fraction
    // could blend a row twice or leave it out.
    // (The world undone by its inverse may miss them by a rounding error.)
    const QTransform base = world.inverted() * toDevice;
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    const bool exact = std::abs(base.m12()) < 1e-9 && std::abs(base.m21()) < 1e-9 && whole(base.m11()) &&
                       std::round(base.m11()) >= 1 && std::round(base.m11()) == std::round(base.m22()) &&
                       whole(base.dx()) && whole(base.dy()) && base.m13() == 0 && base.m23() == 0;
    if (!exact || (area.rectCount() == 1 && area.boundingRect().height() <= rows &&
                   (!wholeRectangles || system.rectCount() == 1))) {
        draw();
        return;
    }
    const double scale = std::round(base.m11());
    const QTransform fromDevice = QTransform::fromTranslate(-std::round(base.dx()), -std::round(base.dy())) *
                                  QTransform::fromScale(1 / scale, 1 / scale);
    painter.save();
    for (const QRect &r : area)
        for (int top = r.top(); top <= r.bottom(); top += std::min(rows, r.height())) {
            const QRect band(r.left(), top, r.width(), std::min(rows, r.bottom() + 1 - top));
            painter.setWorldTransform(QTransform());
            painter.setClipRect(fromDevice.mapRect(QRectF(band)));
            painter.setWorldTransform(world);
            draw();
        }
    painter.restore();
}

} // namespace quillet
