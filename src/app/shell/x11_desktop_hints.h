#pragma once

#include <QWidget>

struct xcb_connection_t;

namespace quillet {

// The X11 side of the desktop windows, the note page's window and the global
// shortcut, through the connection Qt's xcb platform already holds.
namespace X11DesktopHints {

// The X connection, or null when the app does not run on X11 (offscreen, Wayland).
xcb_connection_t *connection();
// The root window of the default screen (0 without X11).
quint32 rootWindow();
// The atom of `name` (0 without X11).
quint32 atom(const char *name);

// Marks a created, not yet mapped window as a desktop window: its type is
// _NET_WM_WINDOW_TYPE_DESKTOP, it sits below other windows, on every
// workspace, out of the task bar, pager and window cycling. Window managers
// read these when the window is mapped, so this runs before the first show.
// Returns false when there is no X connection.
bool markAsDesktop(WId window);

// Has the X server show `picture` in `window` (created, 24 bits deep) where
// nothing is drawn in it yet: from the moment it is mapped until its first
// frame arrives. A window of a visual other than its parent's (an OpenGL
// window among plainly drawn ones) otherwise shows black meanwhile. Returns
// false when there is no X connection or the window is not of a kind the
// picture can be handed to as it is.
bool showUntilDrawn(WId window, const QImage &picture);

} // namespace X11DesktopHints
} // namespace quillet
