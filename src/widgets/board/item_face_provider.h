#pragma once

#include "board_callbacks.h"
#include "board_decoration.h"
#include "board_mode.h"
#include "board_presence.h"
#include "core/model/board_item.h"
#include "widgets/items/item_face.h"
#include "widgets/support/board_environment.h"

#include <QSet>
#include <QSizeF>

#include <functional>
#include <memory>

namespace quillet {

// How a doodle is drawn when it is not an item of its own kind's face: ink
// drawn on another item, in that item's frame.
struct InkPlacement {
    // The frame the strokes are drawn in: the host item's size, or the
    // doodle's own size on the glass.
    QSizeF size;
    bool onGlass = true;
    // Reveal the strokes from nothing instead of showing them at once.
    bool arriving = false;
    // Indexes of strokes left out (under the eraser).
    QSet<int> hiddenStrokes;
};

// Everything a face may be made from. References stay valid only for the call.
struct FaceRequest {
    const BoardItem &item;
    const BoardPresence &presence;
    BoardMode mode;
    const BoardDecoration &decoration;
    // The board's callbacks as they are when the face is made.
    const BoardCallbacks &callbacks;
    const BoardEnvironment &environment;
    // The time the face is made for: the coarse clock's date (moved every
    // 300 s) or the fixed window clock. Faces that tick by themselves read the
    // paint context's time while painting.
    Date now;
    // Set for a doodle: how its strokes are laid out.
    std::optional<InkPlacement> ink;
};

// Makes the face of one item. The board view is given one; the item faces
// plug theirs in without the layer changing. A provider may answer null for a
// kind it does not draw: the placeholder is used then.
using ItemFaceProvider = std::function<std::unique_ptr<ItemFace>(const FaceRequest &)>;

// The thread drawn across the whole canvas (canvas points) for a tie time.
using ThreadFaceProvider = std::function<std::unique_ptr<ItemFace>(Date tiedAt)>;

// A plain card of the item's size in a colour of its kind, standing in until
// the real faces land; a doodle draws its strokes as plain lines.
std::unique_ptr<ItemFace> placeholderFace(const FaceRequest &request);

// A straight red thread across the board, standing in for the real one.
std::unique_ptr<ItemFace> placeholderThreadFace(Date tiedAt);

} // namespace quillet
