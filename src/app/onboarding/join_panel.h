#pragma once

#include "app/pairing/board_membership.h"

#include <QString>

#include <variant>

namespace quillet {

// Joining from pasted text, as the join panel's paste button does it: a
// link first, then a code, else the sentence the status line shows.
namespace JoinPanel {

inline const QString notALinkOrCode = QStringLiteral("that doesn't look like their link or code.");

using Taken = std::variant<BoardMembership::JoinDoor, QString>;
// The door a pasted text opens, or the failure sentence.
Taken take(const QString &pasted);

} // namespace JoinPanel

} // namespace quillet
