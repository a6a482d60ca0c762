#pragma once

#include <QString>

namespace quillet {

class UserDefaults;

// A stable id for this installation, sent to the room and the pairing server
// so that they can tell one person's computers apart.
namespace DeviceIdentity {

// The 36-character text of hex digits and hyphens under "deviceId", whatever
// its letter case; any other value (or none) is replaced by a new lowercase
// random UUID, stored first.
QString id(UserDefaults &defaults);

} // namespace DeviceIdentity
} // namespace quillet
