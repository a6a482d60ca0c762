#pragma once

#include "widgets/board/board_presence.h"
#include "widgets/board/item_face_provider.h"
#include "widgets/items/face_presence.h"

#include <memory>

namespace quillet {

// The faces of the countdown, the block card, the day page, the clocks card
// and the now-playing records; null for every other kind, so a board can
// chain this provider with others.
std::unique_ptr<ItemFace> presenceItemFace(const FaceRequest &request);

// The red thread across the canvas, in canvas points.
std::unique_ptr<ItemFace> redThreadFace(Date tiedAt);

// What those faces read of the board's presence.
FacePresence facePresence(const BoardPresence &presence);

} // namespace quillet
