#pragma once

#include "core/model/location_sharing.h"

#include <QString>

#include <array>
#include <optional>

namespace quillet {

// The four permission rows' states and texts. The permissions object itself
// is being built elsewhere; these rules take its plain readings.
namespace PermissionRows {

enum class State { ask, on, off, denied };
enum class ContactsAccess { notDetermined, denied, authorized, limited };
enum class Row { window, music, faces, notifications };
enum class Precision { neighbourhood, block };

struct Texts {
    QString title;
    QString line;
};

// closed and asking ask; denied is denied; sharing is on.
State windowState(LocationSharing sharing);
// off while music is not shared; denied when a player refused; else on.
// off without sharing; denied when a player is; on while a player answers;
// else ask (shared, but no player here to read).
State musicState(bool sharesMusic, bool anyPlayerDenied, bool anyPlayerAnswers);
// notDetermined asks; denied is denied; authorized and limited are on.
State facesState(ContactsAccess access);

Texts texts(Row row);
// Only the music row can be turned off from its badge's menu.
bool hasTurnOff(Row row);
// The control's label for a state: "on", "settings" or "turn on".
QString control(State state);

// What a row offers. A button that could not act is never offered: where
// the service a row needs does not answer on this computer, or the system
// said no and the desktop has no settings page to change it, the row says
// why instead (notHere).
enum class Control {
    on,         // the "✓ on" badge alone
    onWithMenu, // the badge, with "turn off" and/or "system settings…" behind it
    settings,   // opens the desktop's settings page
    turnOn,
    notHere,
};
Control controlFor(Row row, State state, bool serviceMissing, bool hasSettingsPage);
// Why the row cannot be turned on here, for Control::notHere: its missing
// service, or the system's no.
QString notHere(Row row, bool serviceMissing);
inline const QString deniedTooltip = QStringLiteral("the system said no — this is where it changes");

// The precision strip shows only on the detailed page, while sharing.
bool showsPrecision(bool showsDetail, LocationSharing sharing);
// The chips in their fixed order with their labels.
inline constexpr std::array<Precision, 2> precisions{Precision::neighbourhood, Precision::block};
QString chipLabel(Precision precision);

} // namespace PermissionRows

} // namespace quillet
