#pragma once

#include <QImage>
#include <QWidget>

namespace quillet {

// The picture the X server itself paints into a window of ours wherever the
// window shows before the app has drawn it (mapped, un-minimised, uncovered):
// with none, as Qt leaves its windows, a window mapped while the app is busy
// shows the desktop through its frame until the app gets to paint.
namespace X11WindowBackground {

// Makes `picture` (the window's size, at the window's device pixels) the
// background of the created window `window`. False without X11, or when the
// server refused it.
bool setPicture(WId window, const QImage &picture);

} // namespace X11WindowBackground
} // namespace quillet
