#include "join_panel.h"

#include "app/pairing/invite_link.h"

namespace quillet::JoinPanel {

Taken take(const QString &pasted)
{
    if (auto id = InviteLink::inviteIdFromPastedText(pasted))
        return BoardMembership::JoinDoor::link(*id);
    if (auto code = InviteLink::codeFromPastedText(pasted))
        return BoardMembership::JoinDoor::code(*code);
    return notALinkOrCode;
}

} // namespace quillet::JoinPanel
