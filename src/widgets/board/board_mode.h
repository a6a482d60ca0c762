#pragma once

#include "core/geometry/canvas_transform.h"

#include <QRectF>

namespace quillet {

// Where a board is shown: read only behind the desktop icons, or editable in
// the editor window.
enum class BoardMode { desktop, editor };

// The editor fits the whole canvas into the view, centred; the desktop covers
// the view with it, centred, the overflow cut off.
CanvasTransform boardTransform(BoardMode mode, const QRectF &view);

constexpr bool isEditable(BoardMode mode)
{
    return mode == BoardMode::editor;
}

} // namespace quillet
