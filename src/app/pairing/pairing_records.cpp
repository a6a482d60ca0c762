/*
 * Turns the pairing API's JSON answers into plain value structs, and two of them, the invite and
 * the share code, back into JSON. Each reader takes its fields by key from a WireObject and holds
 * no state. A created couple's nested invite goes through the invite's own reader.
 */
#include "pairing_records.h"

#include "core/model/wire_value.h"

namespace quillet {

PairingInvite PairingInvite::fromJson(const WireObject &object)
{
    return PairingInvite{object.string(QLatin1String("id")), object.string(QLatin1String("url")),
                         object.number(QLatin1String("expiresAt"))};
}

QJsonObject PairingInvite::toJson() const
{
    // The keys match those fromJson() reads, so a key renamed here must be renamed there too.
    return QJsonObject{{"id", id}, {"url", url}, {"expiresAt", expiresAt}};
}

PairingShareCode PairingShareCode::fromJson(const WireObject &object)
{
    return PairingShareCode{object.string(QLatin1String("code")), object.number(QLatin1String("expiresAt")),
                            object.string(QLatin1String("slot"))};
}

QJsonObject PairingShareCode::toJson() const
{
    return QJsonObject{{"code", code}, {"expiresAt", expiresAt}, {"slot", slot}};
}

PairingCreatedCouple PairingCreatedCouple::fromJson(const WireObject &object)
{
    return PairingCreatedCouple{object.string(QLatin1String("coupleId")),
                                object.string(QLatin1String("token")),
                                PairingInvite::fromJson(object.object(QLatin1String("invite")))};
}

PairingJoined PairingJoined::fromJson(const WireObject &object)
{
    // Values are matched to members by position: swapping two QString members in the struct would
    // still compile and mix up their contents.
    return PairingJoined{object.string(QLatin1String("token")), object.string(QLatin1String("coupleId")),
                         object.string(QLatin1String("partnerName")),
                         object.enumeration<PartnerID>(QLatin1String("slot")),
                         object.enumeration<Status>(QLatin1String("status"))};
}

} // namespace quillet
