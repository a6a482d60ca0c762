/*
 * Answers pairing requests from memory and keeps the room in step with the result. A request
 * passes handle(), which records it and lets a scripted response take it, and otherwise reaches
 * serve(), which looks up the invite, code or bearer token and changes the couple's seats. Each
 * change of seats ends in updatePaired(), which pushes names and taken seats to the room, while
 * tokens are added to or removed from the room one by one. One counter feeds couple ids, tokens,
 * invites and codes, so their values depend on the order of calls.
 */
#include "loopback_pairing.h"

#include <QDateTime>
#include <QJsonDocument>

namespace quillet::test {

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString otherSlot(const QString &slot)
{
    return slot == QLatin1String("a") ? QStringLiteral("b") : QStringLiteral("a");
}

constexpr int maxDevicesPerSeat = 6;
constexpr double codeLifetimeMs = 10 * 60 * 1000;

} // namespace

LoopbackPairing::LoopbackPairing(LoopbackRoom &room, std::function<double()> nowMs)
    : m_room(room), m_nowMs(std::move(nowMs))
{
    // Calling an empty std::function throws, so the wall clock fills in when the test passes no
    // clock of its own.
    if (!m_nowMs)
        m_nowMs = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()); };
    // The room keeps a closure over this object, which therefore has to live as long as the room
    // may serve requests.
    m_room.addEndpoints([this](const Request &request) { return handle(request); });
}

void LoopbackPairing::answerNext(const QString &pathSuffix, Response response)
{
    // An entry stays queued until a request matches it, so one for a path that is not called again
    // can linger beside later ones.
    m_scripted.append({pathSuffix, std::move(response)});
}

QList<LoopbackPairing::Request> LoopbackPairing::requests(const QString &pathSuffix) const
{
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.path.endsWith(pathSuffix))
            matching.append(request);
    }
    return matching;
}

LoopbackPairing::Response LoopbackPairing::error(int status, const QString &code, QJsonObject extra)
{
    extra.insert(QLatin1String("code"), code);
    extra.insert(QLatin1String("message"), QStringLiteral("loopback: ") + code);
    return Response::json(compact(extra), status);
}

std::optional<LoopbackPairing::Response> LoopbackPairing::handle(const Request &request)
{
    const QStringList segments = request.path.split(u'/', Qt::SkipEmptyParts);
    const QString first = segments.value(0);
    // Decides which paths end here; the rest give nullopt and go on to the room's other handlers.
    // Snapshot and ws stay with the room, and "partner" is taken only for DELETE. Other couple
    // paths of three or more segments, such as couples/c/media/m, are taken too and end in an
    // error if serve() does not know them, so a handler for those has to come earlier in the
    // room's list.
    const bool ours = (first == QLatin1String("couples") &&
                       (segments.size() == 1 ||
                        (segments.size() >= 3 && segments[2] != QLatin1String("snapshot") &&
                         segments[2] != QLatin1String("ws") &&
                         (segments[2] != QLatin1String("partner") || request.method == "DELETE")))) ||
                      first == QLatin1String("handoff") || first == QLatin1String("invites") ||
                      (first == QLatin1String("codes") && segments.size() == 3);
    if (!ours)
        return std::nullopt;
    // Recorded before the scripts are tried, so requests() also shows requests that got a scripted
    // answer.
    m_requests.append(request);
    // The first entry whose suffix fits is used up. With "claim" and then "" queued, a request for
    // links takes the second entry and leaves the first for a later claim. A scripted answer
    // changes no seats, codes or invites.
    for (qsizetype i = 0; i < m_scripted.size(); ++i) {
        if (request.path.endsWith(m_scripted[i].first))
            return m_scripted.takeAt(i).second;
    }
    return serve(request);
}

LoopbackPairing::Response LoopbackPairing::serve(const Request &request)
{
    const QStringList segments = request.path.split(u'/', Qt::SkipEmptyParts);
    // A body that is not a JSON object parses to an empty one, so its fields read as empty and the
    // checks further down reject it where they need them.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QByteArray &method = request.method;

    if (segments == QStringList{"couples"} && method == "POST")
        return createCouple(body);
    if (segments == QStringList{"handoff"} && method == "POST") {
        if (!m_handoffInvite)
            return error(404, QStringLiteral("not_found"));
        return Response::json(compact(QJsonObject{{"inviteId", *m_handoffInvite}}));
    }
    if (segments.size() == 3 && segments[0] == QLatin1String("invites") &&
        segments[2] == QLatin1String("claim") && method == "POST") {
        const auto invite = m_invites.constFind(segments[1]);
        if (invite == m_invites.constEnd())
            return error(404, QStringLiteral("not_found"));
        if (invite->withdrawn)
            return error(410, QStringLiteral("invite_expired"));
        return claim(request, invite->coupleId, body);
    }
    if (segments.size() == 3 && segments[0] == QLatin1String("codes") &&
        segments[2] == QLatin1String("claim") && method == "POST") {
        const auto code = m_codes.find(segments[1]);
        if (code == m_codes.end())
            return error(404, QStringLiteral("not_found"));
        if (code->used)
            return error(410, QStringLiteral("code_used"));
        // The expiry moment itself is already too late: a code made at 1000 ms expires at 601000
        // and is refused at 601000, but still works at 600999.
        if (code->expiresAt <= m_nowMs())
            return error(410, QStringLiteral("code_expired"));
        Response response = claim(request, code->coupleId, body);
        // Only a successful claim uses up the code. After "choose_person" (409) the client can
        // send the same code again with "as".
        if (response.status == 200)
            m_codes[segments[1]].used = true;
        return response;
    }

    // The couple's own endpoints, all behind its bearer token.
    if (segments.size() < 3 || segments[0] != QLatin1String("couples"))
        return error(404, QStringLiteral("not_found"));
    const QString coupleId = segments[1];
    if (!m_couples.contains(coupleId))
        return error(404, QStringLiteral("not_found"));
    const auto slot = slotOf(request, coupleId);
    if (!slot)
        return error(401, QStringLiteral("unauthorized"));
    const QString endpoint = segments.mid(2).join(u'/');
    Couple &couple = m_couples[coupleId];

    if (endpoint == QLatin1String("links") && method == "POST")
        return Response::json(compact(QJsonObject{{"link", mintInvite(coupleId)}}));
    if (endpoint == QLatin1String("links") && method == "DELETE") {
        // Invites are marked rather than removed, so a later claim gets 410 "invite_expired"
        // instead of the 404 of an unknown id. Invites minted afterwards are not affected.
        for (auto &invite : m_invites) {
            if (invite.coupleId == coupleId)
                invite.withdrawn = true;
        }
        return Response::json("{}");
    }
    if (endpoint == QLatin1String("codes") && method == "POST") {
        QString code;
        do {
            // The remainder lies between 0 and 899999, so the code has six digits; counter value 4
            // gives 100000 + 31676 = 131676. Used and expired codes stay in m_codes, and the loop
            // skips them too.
            code = QString::number(100000 + (++m_counter * 7919) % 900000);
        } while (m_codes.contains(code));
        const double expiresAt = m_nowMs() + codeLifetimeMs;
        m_codes.insert(code, Code{coupleId, otherSlot(*slot), expiresAt, false});
        return Response::json(
            compact(QJsonObject{{"code", code}, {"expiresAt", expiresAt}, {"slot", otherSlot(*slot)}}));
    }
    if (endpoint == QLatin1String("names/self") && method == "PUT") {
        couple.seats[*slot].name = body.value(QLatin1String("name")).toString();
        updatePaired(coupleId);
        return Response::json("{}");
    }
    if (endpoint == QLatin1String("devices/self") && method == "DELETE") {
        const QString token = QString::fromUtf8(request.header("authorization").mid(7));
        Seat &seat = couple.seats[*slot];
        // tokens and deviceIds are parallel lists, so one index removes the same device from both.
        // slotOf() has just found the token in this seat, so the index is valid.
        const qsizetype index = seat.tokens.indexOf(token);
        seat.tokens.removeAt(index);
        seat.deviceIds.removeAt(index);
        m_room.removeDevice(token);
        updatePaired(coupleId);
        return Response::json("{}");
    }
    if (endpoint == QLatin1String("partner") && method == "DELETE") {
        Seat &seat = couple.seats[otherSlot(*slot)];
        // The room has to forget the tokens before the list is cleared, as they are known only
        // from there. The seat keeps its name, and its next claim counts as "joined" again.
        for (const QString &token : std::as_const(seat.tokens))
            m_room.removeDevice(token);
        seat.tokens.clear();
        seat.deviceIds.clear();
        updatePaired(coupleId);
        return Response::json("{}");
    }
    return error(404, QStringLiteral("not_found"));
}

LoopbackPairing::Response LoopbackPairing::createCouple(const QJsonObject &body)
{
    const QString deviceId = body.value(QLatin1String("deviceId")).toString();
    if (deviceId.isEmpty())
        return error(400, QStringLiteral("bad_request"));
    const QString coupleId = QStringLiteral("couple-%1").arg(++m_counter);
    Couple couple;
    const QString token = newToken(coupleId, QStringLiteral("a"));
    couple.seats[QStringLiteral("a")] =
        Seat{body.value(QLatin1String("name")).toString(), {token}, {deviceId}};
    // Stored before updatePaired(), which reads the couple back from m_couples. With a fresh
    // counter the couple is "couple-1", its token ends in "secret2" and its invite in 3.
    m_couples.insert(coupleId, couple);
    m_room.addDevice(token);
    updatePaired(coupleId);
    return Response::json(
        compact(QJsonObject{{"coupleId", coupleId}, {"token", token}, {"invite", mintInvite(coupleId)}}));
}

LoopbackPairing::Response LoopbackPairing::claim(const Request &request, const QString &coupleId,
                                                 const QJsonObject &body)
{
    const QString deviceId = body.value(QLatin1String("deviceId")).toString();
    if (body.value(QLatin1String("v")).toInt() != 2 || deviceId.isEmpty())
        return error(400, QStringLiteral("bad_request"));
    Couple &couple = m_couples[coupleId];
    // Holds the couple by reference, so the partner's name is read when the reply is built, after
    // any change made by this claim.
    const auto joined = [&](const QString &token, const QString &slot, const QString &status) {
        return Response::json(compact(QJsonObject{{"token", token},
                                                  {"coupleId", coupleId},
                                                  {"partnerName", couple.seats.value(otherSlot(slot)).name},
                                                  {"slot", slot},
                                                  {"status", status}}));
    };

    // A computer already on this board keeps its seat.
    if (const auto slot = slotOf(request, coupleId))
        return joined(QString::fromUtf8(request.header("authorization").mid(7)), *slot,
                      QStringLiteral("already"));

    // An explicit "a" or "b" wins even if that seat is taken, which is how a further device joins
    // the same person. Without it the first seat with no tokens is used, a before b. With both
    // taken, the client gets the known names to choose from.
    QString slot;
    const QString asked = body.value(QLatin1String("as")).toString();
    if (asked == QLatin1String("a") || asked == QLatin1String("b")) {
        slot = asked;
    } else if (couple.seats.value(QStringLiteral("a")).tokens.isEmpty()) {
        slot = QStringLiteral("a");
    } else if (couple.seats.value(QStringLiteral("b")).tokens.isEmpty()) {
        slot = QStringLiteral("b");
    } else {
        QJsonObject names;
        for (const QString &seat : {QStringLiteral("a"), QStringLiteral("b")}) {
            if (!couple.seats.value(seat).name.isEmpty())
                names.insert(seat, couple.seats.value(seat).name);
        }
        return error(409, QStringLiteral("choose_person"), QJsonObject{{"names", names}, {"suggested", "b"}});
    }
    Seat &seat = couple.seats[slot];
    if (seat.tokens.size() >= maxDevicesPerSeat)
        return error(409, QStringLiteral("too_many_macs"));
    // Has to be read before the new token is appended, since afterwards the seat is never empty.
    const QString status = seat.tokens.isEmpty() ? QStringLiteral("joined") : QStringLiteral("rejoined");
    const QString token = newToken(coupleId, slot);
    seat.tokens.append(token);
    seat.deviceIds.append(deviceId);
    const QString name = body.value(QLatin1String("name")).toString();
    // An empty name keeps the one the seat already has.
    if (!name.isEmpty())
        seat.name = name;
    m_room.addDevice(token);
    updatePaired(coupleId);
    return joined(token, slot, status);
}

QJsonObject LoopbackPairing::mintInvite(const QString &coupleId)
{
    // Pads the counter with zeros to 16 digits, so value 3 gives the id "for-us~0000000000000003".
    const QString key = QStringLiteral("%1").arg(++m_counter, 16, 10, QLatin1Char('0'));
    const QString id = QStringLiteral("for-us~") + key;
    m_invites.insert(id, Invite{coupleId, false});
    return QJsonObject{{"id", id},
                       {"url", m_inviteOrigin + QStringLiteral("/for/us?i=") + id},
                       {"expiresAt", m_nowMs() + 30.0 * 24 * 3600 * 1000}};
}

QString LoopbackPairing::newToken(const QString &coupleId, const QString &slot)
{
    // The four parts separated by dots are what addDevice() splits to find couple and slot. The
    // couple ids made here contain no dot, so the split holds.
    return QStringLiteral("pl1.%1.%2.secret%3").arg(coupleId, slot).arg(++m_counter);
}

std::optional<QString> LoopbackPairing::slotOf(const Request &request, const QString &coupleId) const
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    const QString token = QString::fromUtf8(authorization.mid(7));
    const auto couple = m_couples.constFind(coupleId);
    if (couple == m_couples.constEnd())
        return std::nullopt;
    // Looks the token up in the seats instead of trusting the slot written in it, so a token that
    // was removed stops working at once.
    for (auto seat = couple->seats.constBegin(); seat != couple->seats.constEnd(); ++seat) {
        if (seat->tokens.contains(token))
            return seat.key();
    }
    return std::nullopt;
}

void LoopbackPairing::updatePaired(const QString &coupleId)
{
    QStringList paired;
    QJsonObject names;
    for (const QString &slot : {QStringLiteral("a"), QStringLiteral("b")}) {
        // value() gives an empty seat for a slot nobody has claimed, so it adds neither a name nor
        // a paired entry.
        const Seat seat = m_couples.value(coupleId).seats.value(slot);
        if (!seat.tokens.isEmpty())
            paired.append(slot);
        if (!seat.name.isEmpty())
            names.insert(slot, seat.name);
    }
    // Names go first, so the roster that a change of paired seats sends already carries them. The
    // room ignores values equal to those it holds.
    m_room.setNames(coupleId, names);
    m_room.setPaired(coupleId, paired);
}

} // namespace quillet::test
