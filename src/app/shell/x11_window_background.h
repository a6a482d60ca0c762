#pragma once

#include <QColor>
#include <QWidget>

namespace quillet {

// The colour the X server itself paints into a window of ours wherever the
// window shows before the app has drawn it (mapped, un-minimised, uncovered):
// with none, as Qt leaves its windows, a window mapped before the app draws
// shows the desktop through its frame. A plain colour costs the server
// nothing to keep, unlike a picture of the window, and can never show a card
// or a board as it was.
namespace X11WindowBackground {

// Makes `colour` (opaque) the background of the created window `window`.
// False without X11, or when the server refused it.
bool setColour(WId window, const QColor &colour);

} // namespace X11WindowBackground
} // namespace quillet
