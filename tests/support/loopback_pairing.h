#pragma once

#include "loopback_room.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillet::test {

// The board server's pairing and account API on the loopback room's port, as
// the client sends it: starting a board, invite links, join codes, claims
// (with "choose_person" when both seats are taken and a re-claim with "as"),
// display names, leaving, releasing the other person and the first-run
// handoff. Every device token it hands out is added to the room, so the
// computers it pairs connect to the room at once; the room's paired seats
// follow who holds a device.
//
// Tests read the requests through the room (room.requests()), and script
// failures by answering the next requests of a path with a given response.
class LoopbackPairing {
public:
    using Request = LoopbackHttpServer::Request;
    using Response = LoopbackHttpServer::Response;

    // `now` gives the time (ms since 1970) that code expiries count from.
    explicit LoopbackPairing(LoopbackRoom &room, std::function<double()> nowMs = {});

    // Answers the next request whose path ends with `pathSuffix` (any
    // method; "" for every path) with `response` instead of serving it; queued
    // in order.
    void answerNext(const QString &pathSuffix, Response response);
    // Where minted invite links point ("https://quillet.app" unless set).
    void setInviteOrigin(QString origin) { m_inviteOrigin = std::move(origin); }
    // The invite id the handoff endpoint answers (none: 404 "not_found").
    void setHandoffInvite(std::optional<QString> inviteId) { m_handoffInvite = std::move(inviteId); }

    // State for assertions.
    struct Seat {
        QString name;
        QStringList tokens;
        QStringList deviceIds;
    };
    struct Couple {
        QMap<QString, Seat> seats; // "a", "b"
    };
    const QHash<QString, Couple> &couples() const { return m_couples; }
    // The requests that reached the pairing endpoints, in order.
    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requests(const QString &pathSuffix) const;

private:
    struct Invite {
        QString coupleId;
        bool withdrawn = false;
    };
    struct Code {
        QString coupleId;
        QString slot;
        double expiresAt = 0;
        bool used = false;
    };

    std::optional<Response> handle(const Request &request);
    Response serve(const Request &request);
    Response createCouple(const QJsonObject &body);
    Response claim(const Request &request, const QString &coupleId, const QJsonObject &body);
    QJsonObject mintInvite(const QString &coupleId);
    QString newToken(const QString &coupleId, const QString &slot);
    // The couple and slot of the request's bearer token, for `coupleId`.
    std::optional<QString> slotOf(const Request &request, const QString &coupleId) const;
    void updatePaired(const QString &coupleId);
    static Response error(int status, const QString &code, QJsonObject extra = {});

    LoopbackRoom &m_room;
    std::function<double()> m_nowMs;
    QHash<QString, Couple> m_couples;
    QHash<QString, Invite> m_invites;
    QHash<QString, Code> m_codes;
    std::optional<QString> m_handoffInvite;
    QString m_inviteOrigin = QStringLiteral("https://quillet.app");
    QList<QPair<QString, Response>> m_scripted;
    QList<Request> m_requests;
    int m_counter = 0;
};

} // namespace quillet::test
