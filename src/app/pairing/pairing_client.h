#pragma once

#include "core/model/partner_id.h"
#include "core/support/cancellation.h"
#include "pairing_failure.h"
#include "pairing_records.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace quillet {

// The client side of the board server's pairing and account API: starting a
// board, minting and withdrawing its invite links, minting join codes, claims
// by link or code, display names, leaving, releasing the other person's
// computers and the first-run handoff. Holds no state beyond where to ask:
// callers make a fresh one for every call from the current server URL.
//
// Every operation is one request; it answers its record or throws
// PairingFailure (offline or unreachable, server(status) or the case the
// server's error code names). handoff() alone never fails. Cancelling an
// operation's token aborts the request, which then fails as having no answer.
class PairingClient {
public:
    using Invite = PairingInvite;
    using ShareCode = PairingShareCode;
    using CreatedCouple = PairingCreatedCouple;
    using Joined = PairingJoined;
    using People = PairingPeople;
    using Failure = PairingFailure;

    // The two names the server fixes: the header carrying clientHeader() on
    // every request (of the room's "x-plm-device" family), and the error code
    // it answers after too many wrong codes in a short time.
    static inline const QByteArray clientHeaderName = QByteArrayLiteral("x-plm-client");
    static inline const QString rateLimitedCode = QStringLiteral("rate_limited");

    static constexpr int requestTimeoutMs = 20 * 1000;
    static constexpr int handoffTimeoutMs = 6 * 1000;
    // Pairing answers are a few hundred bytes; anything near this is not one.
    static constexpr qint64 maxAnswerSize = 256 * 1024;

    // `deviceId` is this installation's id, sent when starting a board and in
    // every claim. `network` must outlive the calls (a request whose manager
    // is gone fails as having no answer).
    PairingClient(QUrl serverURL, QString deviceId, QNetworkAccessManager &network);

    const QUrl &serverURL() const { return m_serverURL; }

    QCoro::Task<CreatedCouple> createCouple(QString name, CancellationToken cancel = {}) const;
    QCoro::Task<Invite> mintLink(QString coupleId, QString token, QString name,
                                 CancellationToken cancel = {}) const;
    QCoro::Task<> resetLinks(QString coupleId, QString token, CancellationToken cancel = {}) const;
    QCoro::Task<ShareCode> createCode(QString coupleId, QString token, QString name,
                                      CancellationToken cancel = {}) const;
    // Sends the name as given, also when it is empty.
    QCoro::Task<> setName(QString name, QString coupleId, QString token, CancellationToken cancel = {}) const;
    QCoro::Task<> leave(QString coupleId, QString token, CancellationToken cancel = {}) const;
    QCoro::Task<> releasePartner(QString coupleId, QString token, CancellationToken cancel = {}) const;
    // The invite id the server holds for this computer, if any; every failure
    // answers nothing.
    QCoro::Task<std::optional<QString>> handoff(CancellationToken cancel = {}) const;

    // A claim by invite id. `token` is this computer's current device token,
    // sent as the bearer when there is one. An id outside the invite-id
    // grammar is refused as linkNotFound before anything is sent, so no text
    // from a link can reach another path of the server.
    QCoro::Task<Joined> claimInvite(QString inviteId, std::optional<QString> token, QString name,
                                    std::optional<PartnerID> seat, CancellationToken cancel = {}) const;
    // A claim by code, sent as normalizeCode(code).
    QCoro::Task<Joined> claimCode(QString code, std::optional<QString> token, QString name,
                                  std::optional<PartnerID> seat, CancellationToken cancel = {}) const;

    // "mac/" and the application's version ("1.0" when it has none). The
    // value stays in the form the server matches.
    static QString clientHeader();
    static QString clientHeader(const QString &version);
    // The number characters of a typed code, in order, at most six.
    static QString normalizeCode(QString code);
    // The claim body: "v" 2, "deviceId", "name" when not empty, "as" when a
    // seat is given.
    static QJsonObject joinBody(const QString &deviceId, QString name, std::optional<PartnerID> seat);
    // Reads a non-2xx answer (see PairingFailure::fromAnswer).
    static Failure failure(int status, const QByteArray &data, const Failure &notFound);

private:
    struct Outgoing;
    struct Target {
        QUrl serverURL;
        QPointer<QNetworkAccessManager> network;
    };
    // A 2xx answer: its status and body.
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    static QCoro::Task<Answer> exchange(Target target, Outgoing outgoing, CancellationToken cancel);
    Target target() const { return Target{m_serverURL, m_network}; }

    QUrl m_serverURL;
    QString m_deviceId;
    QPointer<QNetworkAccessManager> m_network;
};

} // namespace quillet
