#pragma once

#include "core/support/date.h"

#include <QtGlobal>

namespace quillet {

// What a view hands down to everything it paints. Painting never reads the wall
// clock: the time of the frame comes from here, so tests and benchmarks drive it.
struct PaintContext {
    // The moment this frame shows.
    Date now;
    // Device pixels per item point: the on-screen scale times the device pixel
    // ratio. Cached images are made at this resolution.
    qreal deviceScale = 1.0;
    // True while the board is not seen or motion is switched off: faces draw
    // their resting state and ask for no further frames.
    bool animationsPaused = false;
    // The user asked for less motion: reveals and bursts show their end state.
    bool reduceMotion = false;
    // Somebody can see the board. Faces that show the time (a countdown's
    // seconds) keep to it even while motion is switched off.
    bool isSeen = true;
};

} // namespace quillet
