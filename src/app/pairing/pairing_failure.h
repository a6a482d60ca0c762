#pragma once

#include "core/support/described_error.h"
#include "network_reach.h"
#include "pairing_records.h"

#include <QByteArray>
#include <QNetworkReply>

namespace quillet {

// Why a pairing call did not give its answer, with the sentence the pairing
// surfaces show for it. Failures compare equal when case and payload are equal.
class PairingFailure : public DescribedError {
public:
    enum class Kind {
        choosePerson,
        server,
        linkUsed,
        linkExpired,
        linkNotFound,
        codeUsed,
        codeExpired,
        codeNotFound,
        rateLimited,
        tooManyMacs,
        offline,     // no answer, and this computer is offline (or nothing says)
        unreachable, // no answer while this computer is online: the board's server is away
    };

    explicit PairingFailure(Kind kind);
    static PairingFailure server(int status);
    static PairingFailure choosePerson(PairingPeople people);

    Kind kind() const { return m_kind; }
    // The HTTP status of a `server` failure; 0 for every other case.
    int status() const { return m_status; }
    // The seats of a `choosePerson` failure; empty for every other case.
    const PairingPeople &people() const { return m_people; }

    // The user-facing sentence (also description() and what()).
    QString errorDescription() const { return description(); }

    // Reads a non-2xx answer: the server's error code from its JSON body, or
    // `server` with the status when the body says nothing readable.
    static PairingFailure fromAnswer(int status, const QByteArray &body, const PairingFailure &notFound);
    // A request that got no answer: `unreachable` when the error itself shows
    // the network works (the server's machine refused or dropped us, or its
    // TLS failed) or the system says it is online; else `offline`.
    static Kind noAnswer(QNetworkReply::NetworkError error, NetworkReach reach);

    friend bool operator==(const PairingFailure &lhs, const PairingFailure &rhs)
    {
        return lhs.m_kind == rhs.m_kind && lhs.m_status == rhs.m_status && lhs.m_people == rhs.m_people;
    }

private:
    PairingFailure(Kind kind, int status, PairingPeople people);

    Kind m_kind;
    int m_status = 0;
    PairingPeople m_people;
};

} // namespace quillet
