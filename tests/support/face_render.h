#pragma once

#include "design/render/render_support.h"
#include "widgets/items/item_face.h"

#include <QPainter>

namespace quillet::test {

inline PaintContext contextAt(Date now, double deviceScale = 2, bool paused = false)
{
    PaintContext context;
    context.now = now;
    context.deviceScale = deviceScale;
    context.animationsPaused = paused;
    context.isSeen = !paused;
    return context;
}

// The face drawn at its size into an image at the context's device scale.
inline QImage renderFace(const ItemFace &face, QSizeF size, const PaintContext &context)
{
    QImage image((size * context.deviceScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(context.deviceScale, context.deviceScale);
    face.paint(painter, size, context);
    painter.end();
    return image;
}

} // namespace quillet::test
