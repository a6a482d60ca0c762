#pragma once

#include "glass_role.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace quillet {

// What lies behind a glass surface, when the host can give it: a picture of
// `rect` (in the painter's local coordinates) as it shows beneath the glass.
struct GlassBackdrop {
    QImage image;
    QRectF rect;
};

// The frosted glass every piece of floating chrome sits on: a blur of what lies
// behind (when there is a backdrop), the role's fill, a light rim and a soft
// warm shadow under the whole stack. It does not react to the pointer; there
// is no system glass material to defer to on this platform.
class GlassSurface {
public:
    // Deviation, in points, of the blur standing in for the thin material.
    static constexpr double materialBlur = 10;

    // Paints the surface in `shape`; the caller draws its content on top.
    // Without a backdrop the surface is the same picture wherever it goes, so
    // it is rendered once per role, shape and scale and kept; a surface over
    // a backdrop is rendered afresh.
    static void paint(QPainter &painter, const QPainterPath &shape, const GlassRole &role,
                      const GlassBackdrop *behind = nullptr);

    // A capsule (fully rounded ends) filling `rect`.
    static QPainterPath capsule(const QRectF &rect);
    // A rounded rectangle with the glass corner radius, or `radius` when given.
    static QPainterPath roundedRect(const QRectF &rect, double radius);
};

} // namespace quillet
