#pragma once

#include <QWidget>

namespace quillet {

// Bringing a window of ours to the front on X11 from the background (a global
// shortcut, a tray click, a second launch), the way window managers accept it
// from a process that does not hold the focus.
namespace X11WindowActivation {

// Whether the running window manager takes _NET_ACTIVE_WINDOW requests.
bool isSupportedByWindowManager();

// Asks for `window` (a mapped or minimised top-level) to become the active
// window: records `userTime` (the X server time of the input that asked; 0
// when unknown) as the window's last user time, then sends _NET_ACTIVE_WINDOW
// to the root window as a request on the person's behalf (source indication
// 2, which managers grant from the background where they refuse an
// application's own request). Without a window manager that takes it, the
// keyboard focus is set directly. False without X11.
bool requestActivation(WId window, quint32 userTime);

} // namespace X11WindowActivation
} // namespace quillet
