/*
 * Chooses how the canvas maps into a view: fitted whole or covering it.
 */
#include "board_mode.h"

#include "core/geometry/virtual_canvas.h"

namespace quillet {

CanvasTransform boardTransform(BoardMode mode, const QRectF &view)
{
    return mode == BoardMode::editor ? VirtualCanvas::aspectFit(view) : VirtualCanvas::aspectFill(view);
}

} // namespace quillet
