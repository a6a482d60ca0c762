#pragma once

#include "core/model/partner_id.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace quillet {

class WireObject;

// The answers of the pairing API. Every key is required with its JSON type
// unless said otherwise; a missing or mistyped one makes the whole answer
// undecodable (WireDecodingError naming the key). Extra keys are ignored.

// An invite link minted by the server. The expiry is kept as the server
// stated it and only ever compared for equality.
struct PairingInvite {
    QString id;
    QString url;
    double expiresAt = 0;

    static PairingInvite fromJson(const WireObject &object);
    QJsonObject toJson() const;
    friend bool operator==(const PairingInvite &, const PairingInvite &) = default;
};

// A six-digit join code; its expiry is in milliseconds since 1970, and its
// slot is whatever the server stated.
struct PairingShareCode {
    QString code;
    double expiresAt = 0;
    QString slot;

    static PairingShareCode fromJson(const WireObject &object);
    QJsonObject toJson() const;
    friend bool operator==(const PairingShareCode &, const PairingShareCode &) = default;
};

// The answer of starting a board.
struct PairingCreatedCouple {
    QString coupleId;
    QString token; // the new device token's text; never logged
    PairingInvite invite;

    static PairingCreatedCouple fromJson(const WireObject &object);
    friend bool operator==(const PairingCreatedCouple &, const PairingCreatedCouple &) = default;
};

// The answer of a claim.
struct PairingJoined {
    enum class Status { joined, rejoined, already };

    QString token; // never logged
    QString coupleId;
    QString partnerName;
    PartnerID slot = PartnerID::a;
    Status status = Status::joined;

    static PairingJoined fromJson(const WireObject &object);
    friend bool operator==(const PairingJoined &, const PairingJoined &) = default;
};

// Who sits on a board whose two seats are both taken: the names the server
// gave by seat, and the seat it suggests for this computer.
struct PairingPeople {
    QMap<PartnerID, QString> names;
    PartnerID suggested = PartnerID::b;

    friend bool operator==(const PairingPeople &, const PairingPeople &) = default;
};

template <> struct WireEnumTraits<PairingJoined::Status> {
    static constexpr std::string_view typeName = "Status";
    static constexpr std::array<std::string_view, 3> rawValues{"joined", "rejoined", "already"};
};

} // namespace quillet
