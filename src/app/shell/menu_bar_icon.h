#pragma once

#include <QIcon>
#include <QImage>

namespace quillet {

// The tray icon: a heart, outlined while this computer is not connected to
// the room, filled while the other person is online, half filled while
// connected and they are away.
namespace MenuBarIcon {

enum class Symbol { heart, heartFill, heartLeftHalfFilled };

Symbol symbol(bool isConnected, bool isPartnerOnline);
// The symbol drawn on a transparent square of `side` pixels.
QImage render(Symbol symbol, int side);
QIcon icon(Symbol symbol);

} // namespace MenuBarIcon
} // namespace quillet
