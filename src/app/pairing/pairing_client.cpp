/*
 * Turns a pairing operation into one HTTP request to the board server, and its answer into a
 * record or a thrown PairingFailure. An operation packs method, path segments, body and bearer
 * into an Outgoing; exchange() sends it, maps transport errors and non-2xx answers to failures,
 * and hands back a 2xx answer with its status. The body then goes through decodeRecord() when a
 * record is expected, or through acceptAcknowledged() when success is all there is to learn. The
 * operations give exchange() a Target copied from the client, so the running request does not lean
 * on the client object.
 */
#include "pairing_client.h"

#include "core/model/wire_value.h"
#include "core/protocol/couple_endpoints.h"
#include "core/support/http_request.h"
#include "core/support/logging.h"
#include "core/support/transport_error.h"
#include "core/support/unicode_text.h"
#include "invite_link.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

namespace quillet {

// What one operation asks for. The constructor takes method, path, body and bearer; the timeout
// and the reading of "not_found" have defaults, which handoff() and the two claims replace before
// the move into exchange().
struct PairingClient::Outgoing {
    Outgoing(QByteArray method, QStringList segments, std::optional<QJsonObject> body,
             std::optional<QString> authorization = std::nullopt)
        : method(std::move(method)), segments(std::move(segments)), body(std::move(body)),
          authorization(std::move(authorization))
    {
    }

    QByteArray method;
    QStringList segments;            // appended to the server URL, each one path segment
    std::optional<QJsonObject> body; // none: no body at all
    std::optional<QString> authorization;
    int timeoutMs = requestTimeoutMs;
    // Thrown when the error body's code is "not_found", whatever the HTTP status was. A claim puts
    // its own kind here, so the same server code can speak of a link or of a join code.
    Failure notFound = Failure::server(404);
};

namespace {

QString bearer(QString token)
{
    return QStringLiteral("Bearer ") + token;
}

// An empty name leaves the key out, so the result is {} and not {"name":""}. setName() builds its
// own body because there the empty name has to be sent.
QJsonObject nameBody(QString name)
{
    QJsonObject body;
    if (!name.isEmpty())
        body.insert(QLatin1String("name"), name);
    return body;
}

// The failure carries the 2xx status it was given: server(200) means that an answer arrived but
// could not be read. Since this does not return, decodeRecord() needs no value to return after its
// catch.
[[noreturn]] void failDecoding(int status, const QString &reason)
{
    qCCritical(lcPairing).noquote() << QStringLiteral("pairing response did not decode: %1").arg(reason);
    throw PairingFailure::server(status);
}

// A 2xx body read as the record `T` (its fromJson over the top-level object).
template <class T> T decodeRecord(int status, const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Checked before the shape, so that the log tells broken JSON from sound JSON of the wrong
    // kind, such as an array.
    if (parseError.error != QJsonParseError::NoError)
        failDecoding(status, parseError.errorString());
    if (!document.isObject())
        failDecoding(status, QStringLiteral("the answer is not a JSON object"));
    // Callers are promised PairingFailure, and handoff() catches nothing else: a WireDecodingError
    // let through here would escape it.
    try {
        return T::fromJson(WireObject(document.object(), {}));
    } catch (const WireDecodingError &error) {
        failDecoding(status, QString::fromUtf8(error.what()));
    }
}

// An answer that says nothing: any well-formed JSON document will do, even a
// bare value; an empty body is not one. Wrapped in brackets, so that Qt's
// parser (which only takes an object or an array at the top) can judge it.
void acceptAcknowledged(int status, const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson('[' + body + ']', &parseError);
    if (parseError.error != QJsonParseError::NoError)
        failDecoding(status, parseError.errorString());
    // The brackets let two wrong bodies parse: an empty one becomes [] with 0 elements, and 1,2
    // becomes [1,2] with 2. A bare true becomes [true], has one element and passes.
    if (document.array().size() != 1)
        failDecoding(status, QStringLiteral("the answer is not one JSON document"));
}

// The invite sits under "link" in the answer. This wrapper gives decodeRecord() a fromJson to call
// on the outer object, and mintLink() then takes the invite out.
struct LinkMinted {
    PairingInvite link;
    static LinkMinted fromJson(const WireObject &object)
    {
        return LinkMinted{PairingInvite::fromJson(object.object(QLatin1String("link")))};
    }
};

struct Handoff {
    QString inviteId;
    static Handoff fromJson(const WireObject &object)
    {
        return Handoff{object.string(QLatin1String("inviteId"))};
    }
};

} // namespace

// The manager is kept as a QPointer, which turns null when the manager is destroyed; exchange()
// tests it before sending.
PairingClient::PairingClient(QUrl serverURL, QString deviceId, QNetworkAccessManager &network)
    : m_serverURL(std::move(serverURL)), m_deviceId(std::move(deviceId)), m_network(&network)
{
}

QString PairingClient::clientHeader()
{
    return clientHeader(QCoreApplication::applicationVersion());
}

// Version "2.3" gives "mac/2.3", an empty one "mac/1.0". The prefix is the same on whatever system
// the application runs.
QString PairingClient::clientHeader(const QString &version)
{
    return QStringLiteral("mac/") + (version.isEmpty() ? QStringLiteral("1.0") : version);
}

// "12-34 5678" gives "123456": the dash and the blank are skipped and the walk stops at the sixth
// number. A shorter input is no error here, so "12a" gives "12".
QString PairingClient::normalizeCode(QString code)
{
    QString normalized;
    // Kept apart from normalized.size(), which counts UTF-16 units, because one character can take
    // more than one unit.
    int count = 0;
    for (const QString &character : UnicodeText::characters(code)) {
        if (count == 6)
            break;
        if (UnicodeText::isNumber(character)) {
            normalized += character;
            ++count;
        }
    }
    return normalized;
}

QJsonObject PairingClient::joinBody(const QString &deviceId, QString name, std::optional<PartnerID> seat)
{
    QJsonObject body{{"v", 2}, {"deviceId", deviceId}};
    if (!name.isEmpty())
        body.insert(QLatin1String("name"), name);
    if (seat)
        body.insert(QLatin1String("as"), toString(*seat));
    return body;
}

PairingFailure PairingClient::failure(int status, const QByteArray &data, const Failure &notFound)
{
    return Failure::fromAnswer(status, data, notFound);
}

// One request: the client header, "content-type" (also without a body) and
// the bearer when given, through the shared request that never follows a
// redirect to another origin (the bearer stays with the board's server) and
// refuses oversized answers. No answer at all (an oversized one included) is
// `offline` or `unreachable` (see noAnswer); a non-2xx answer is read by
// failure(); a 2xx answer is handed back with its status.
QCoro::Task<PairingClient::Answer> PairingClient::exchange(Target target, Outgoing outgoing,
                                                           CancellationToken cancel)
{
    // Makes the failure for a request that got no answer, and leaves the throw to the caller. The
    // network's state is asked for at the moment of failure, as it may have changed since sending.
    // NetworkReaches::current() belongs to the main thread, so exchange() has to run there.
    const auto offline = [](const QString &reason, QNetworkReply::NetworkError error) {
        qCCritical(lcPairing).noquote() << QStringLiteral("pairing request failed: %1").arg(reason);
        return Failure(Failure::noAnswer(error, NetworkReaches::current()));
    };
    if (!target.network)
        throw offline(QStringLiteral("no network access"), QNetworkReply::UnknownNetworkError);

    HttpRequest request;
    request.method = outgoing.method;
    request.url = CoupleEndpoints::appending(target.serverURL, outgoing.segments);
    request.header(clientHeaderName, clientHeader().toUtf8());
    request.header("content-type", "application/json");
    if (outgoing.authorization)
        request.header("authorization", outgoing.authorization->toUtf8());
    // An empty object is still a body: mintLink() without a name sends {}, while resetLinks() sets
    // no body at all.
    if (outgoing.body)
        request.body = QJsonDocument(*outgoing.body).toJson(QJsonDocument::Compact);
    request.timeoutMs = outgoing.timeoutMs;
    request.maxBodySize = maxAnswerSize;

    HttpAnswer answer;
    try {
        // Nothing suspends between the null check above and this dereference, so the manager
        // cannot have gone in between on this thread. The request is moved away and must not be
        // used afterwards.
        auto sending = sendHttpRequest(*target.network, std::move(request), cancel);
        answer = co_await std::move(sending);
    } catch (const CancellationError &error) {
        // A cancelled call ends as offline or unreachable, depending on the network's state. A
        // caller who needs to tell its own cancelling from a real failure has to look at its
        // token.
        throw offline(QString::fromUtf8(error.what()), QNetworkReply::OperationCanceledError);
    } catch (const TransportError &error) {
        throw offline(error.description(), error.code());
    }
    // An answer without a status counts as 0, falls outside the 2xx range and so becomes
    // server(0), unless its body carries a code that fromAnswer() knows. A 3xx that gets this far
    // is a failure too.
    const int status = answer.status.value_or(0);
    if (status < 200 || status > 299)
        throw failure(status, answer.body, outgoing.notFound);
    co_return Answer{status, answer.body};
}

// Sends no bearer; the device id goes in the body, so "Ada" on device d1 gives
// {"deviceId":"d1","name":"Ada"}. As in the other operations the parameters are values: a
// coroutine outlives the call that started it, and a reference could dangle after the first
// suspension.
QCoro::Task<PairingCreatedCouple> PairingClient::createCouple(QString name, CancellationToken cancel) const
{
    QJsonObject body = nameBody(name);
    body.insert(QLatin1String("deviceId"), m_deviceId);
    Outgoing outgoing("POST", {QStringLiteral("couples")}, body);
    auto exchanging = exchange(target(), std::move(outgoing), cancel);
    const Answer answer = co_await std::move(exchanging);
    co_return decodeRecord<CreatedCouple>(answer.status, answer.body);
}

QCoro::Task<PairingInvite> PairingClient::mintLink(QString coupleId, QString token, QString name,
                                                   CancellationToken cancel) const
{
    Outgoing outgoing("POST", {QStringLiteral("couples"), coupleId, QStringLiteral("links")}, nameBody(name),
                      bearer(token));
    auto exchanging = exchange(target(), std::move(outgoing), cancel);
    const Answer answer = co_await std::move(exchanging);
    co_return decodeRecord<LinkMinted>(answer.status, answer.body).link;
}

// Uses the path of mintLink() with DELETE. Returning without a throw is the success signal, and
// the body must still be one JSON document: a 204 with an empty body throws server(204).
QCoro::Task<> PairingClient::resetLinks(QString coupleId, QString token, CancellationToken cancel) const
{
    Outgoing outgoing("DELETE", {QStringLiteral("couples"), coupleId, QStringLiteral("links")}, std::nullopt,
                      bearer(token));
    auto exchanging = exchange(target(), std::move(outgoing), cancel);
    const Answer answer = co_await std::move(exchanging);
    acceptAcknowledged(answer.status, answer.body);
}

// The code record is read from the top-level object, with no wrapper as in mintLink().
QCoro::Task<PairingShareCode> PairingClient::createCode(QString coupleId, QString token, QString name,
                                                        CancellationToken cancel) const
{
    Outgoing outgoing("POST", {QStringLiteral("couples"), coupleId, QStringLiteral("codes")}, nameBody(name),
                      bearer(token));
    auto exchanging = exchange(target(), std::move(outgoing), cancel);
    const Answer answer = co_await std::move(exchanging);
    co_return decodeRecord<ShareCode>(answer.status, answer.body);
}

QCoro::Task<> PairingClient::setName(QString name, QString coupleId, QString token,
                                     CancellationToken cancel) const
{
    // Not nameBody(), which would turn an empty name into {} and lose the request to clear it.
    Outgoing outgoing("PUT",
                      {QStringLiteral("couples"), coupleId, QStringLiteral("names"), QStringLiteral("self")},
                      QJsonObject{{"name", name}}, bearer(token));
    auto exchanging = exchange(target(), std::move(outgoing), cancel);
    const Answer answer = co_await std::move(exchanging);
    acceptAcknowledged(answer.status, answer.body);
}

// The path says "self" and no device id is sent, so the bearer is what tells the server which
// computer leaves.
QCoro::Task<> PairingClient::leave(QString coupleId, QString token, CancellationToken cancel) const
{
    Outgoing outgoing(
        "DELETE", {QStringLiteral("couples"), coupleId, QStringLiteral("devices"), QStringLiteral("self")},
        std::nullopt, bearer(token));
    auto exchanging = exchange(target(), std::move(outgoing), cancel);
    const Answer answer = co_await std::move(exchanging);
    acceptAcknowledged(answer.status, answer.body);
}

QCoro::Task<> PairingClient::releasePartner(QString coupleId, QString token, CancellationToken cancel) const
{
    Outgoing outgoing("DELETE", {QStringLiteral("couples"), coupleId, QStringLiteral("partner")},
                      std::nullopt, bearer(token));
    auto exchanging = exchange(target(), std::move(outgoing), cancel);
    const Answer answer = co_await std::move(exchanging);
    acceptAcknowledged(answer.status, answer.body);
}

QCoro::Task<std::optional<QString>> PairingClient::handoff(CancellationToken cancel) const
{
    // The co_await has to stay inside the try: no answer, a refusal, an unreadable body and a
    // cancelled token all surface there as PairingFailure and become nothing. The id is returned
    // as the server sent it; claimInvite() checks its grammar.
    try {
        Outgoing outgoing("POST", {QStringLiteral("handoff")}, std::nullopt);
        outgoing.timeoutMs = handoffTimeoutMs;
        auto exchanging = exchange(target(), std::move(outgoing), cancel);
        const Answer answer = co_await std::move(exchanging);
        co_return decodeRecord<Handoff>(answer.status, answer.body).inviteId;
    } catch (const PairingFailure &) {
        co_return std::nullopt;
    }
}

QCoro::Task<PairingJoined> PairingClient::claimInvite(QString inviteId, std::optional<QString> token,
                                                      QString name, std::optional<PartnerID> seat,
                                                      CancellationToken cancel) const
{
    // Thrown inside the coroutine, so it reaches the caller on awaiting the task, not from the
    // call itself.
    if (!InviteLink::isValidInviteId(inviteId))
        throw Failure(Failure::Kind::linkNotFound);
    Outgoing outgoing("POST", {QStringLiteral("invites"), inviteId, QStringLiteral("claim")},
                      joinBody(m_deviceId, name, seat));
    if (token)
        outgoing.authorization = bearer(*token);
    // With the default, "not_found" would tell the person that the board didn't answer; this way
    // they are told to ask for the new link.
    outgoing.notFound = Failure(Failure::Kind::linkNotFound);
    auto exchanging = exchange(target(), std::move(outgoing), cancel);
    const Answer answer = co_await std::move(exchanging);
    co_return decodeRecord<Joined>(answer.status, answer.body);
}

QCoro::Task<PairingJoined> PairingClient::claimCode(QString code, std::optional<QString> token, QString name,
                                                    std::optional<PartnerID> seat,
                                                    CancellationToken cancel) const
{
    // Normalizing first keeps blanks, dashes and letters of a typed code out of the path, and
    // holds the segment to six number characters.
    Outgoing outgoing("POST", {QStringLiteral("codes"), normalizeCode(code), QStringLiteral("claim")},
                      joinBody(m_deviceId, name, seat));
    if (token)
        outgoing.authorization = bearer(*token);
    // Here "not_found" concerns the digits, so the person is asked to check them.
    outgoing.notFound = Failure(Failure::Kind::codeNotFound);
    auto exchanging = exchange(target(), std::move(outgoing), cancel);
    const Answer answer = co_await std::move(exchanging);
    co_return decodeRecord<Joined>(answer.status, answer.body);
}

} // namespace quillet
