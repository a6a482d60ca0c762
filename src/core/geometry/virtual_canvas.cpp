/*
 * Works out the scale at which each side of the canvas would match the view, picks one of the two,
 * and lets centred() split the leftover space evenly.
 */
#include "virtual_canvas.h"

#include "core/model/board_constants.h"

#include <cmath>

namespace quillet::VirtualCanvas {

namespace {

CanvasTransform centred(const QRectF &view, double scale)
{
    // An empty view or a degenerate scale maps everything to the canvas origin
    // instead of dividing by zero later.
    if (!std::isfinite(scale) || !(scale > 0))
        return CanvasTransform(0, view.topLeft());
    const QSizeF canvas = BoardSpec::canvasSize;
    const double x = view.left() + (view.width() - canvas.width() * scale) / 2;
    const double y = view.top() + (view.height() - canvas.height() * scale) / 2;
    return CanvasTransform(scale, QPointF(x, y));
}

} // namespace

CanvasTransform aspectFit(const QRectF &view)
{
    const double byWidth = view.width() / BoardSpec::canvasSize.width();
    const double byHeight = view.height() / BoardSpec::canvasSize.height();
    // An 800 × 600 view gives 0.5 and 0.6; the smaller makes the canvas 800 × 500, with 50 free
    // above and below.
    return centred(view, std::min(byHeight, byWidth));
}

CanvasTransform aspectFill(const QRectF &view)
{
    const double byWidth = view.width() / BoardSpec::canvasSize.width();
    const double byHeight = view.height() / BoardSpec::canvasSize.height();
    // For the same view the larger, 0.6, makes it 960 × 600, so x starts 80 left of the view.
    return centred(view, byWidth <= byHeight ? byHeight : byWidth);
}

} // namespace quillet::VirtualCanvas
