/*
 * Turns a refused or missing pairing answer into a PairingFailure: a kind, a status, perhaps the
 * people to choose between, and a sentence for the person. PairingClient calls noAnswer() when the
 * request brought nothing usable back and fromAnswer() for a non-2xx answer. The latter checks the
 * shape of the error body before it trusts the code in it, and falls back to server(status) for
 * what it cannot read or does not know. Construction ends in the three-argument constructor, which
 * derives the sentence from the kind.
 */
#include "pairing_failure.h"

#include "pairing_client.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillet {

namespace {

QString sentence(PairingFailure::Kind kind)
{
    using Kind = PairingFailure::Kind;
    switch (kind) {
    case Kind::choosePerson:
        return QStringLiteral("which of you is this computer?");
    // The status is not part of the text; it stays in the failure beside the kind.
    case Kind::server:
        return QStringLiteral("the board didn't answer just then. try again in a moment?");
    case Kind::linkUsed:
        return QStringLiteral("that invite was single-use and it's been used \u2014 ask them for our link "
                              "\U0001F48C");
    // Both read the same to the person, though the kinds stay distinct for the calling code.
    case Kind::linkExpired:
    case Kind::linkNotFound:
        return QStringLiteral("that link was replaced \u2014 ask them for the new one \U0001F48C");
    case Kind::codeUsed:
        return QStringLiteral("that code's been used \u2014 ask them for a fresh one \U0001F48C");
    case Kind::codeExpired:
        return QStringLiteral("that code timed out \u2014 ask them for a fresh one \U0001F48C");
    case Kind::codeNotFound:
        return QStringLiteral("those digits don't match a board. check them with them?");
    case Kind::rateLimited:
        return QStringLiteral("a few too many wrong codes just now. give it a little while?");
    case Kind::tooManyMacs:
        return QStringLiteral(
            "that's six computers for one of you already. disconnect one (on its page about "
            "the two of you), then try again.");
    case Kind::offline:
        return QStringLiteral("couldn't reach the board. it'll work once you're online.");
    case Kind::unreachable:
        return QStringLiteral("you're online, but the board isn't answering. try again in a little while?");
    }
    // The switch has no default, so a compiler can warn of a kind without a sentence. Such a kind
    // would arrive here, which is undefined behaviour: add the case together with the kind.
    Q_UNREACHABLE();
}

// "choose_person": the seats the server named (other keys skipped) and its
// suggestion, which is seat a only when it says exactly "a".
PairingPeople readPeople(const QJsonObject &error)
{
    PairingPeople people;
    // Missing or null "names" gives an empty object here, so the loop does nothing and no names
    // are filled in.
    const QJsonObject names = error.value(QLatin1String("names")).toObject();
    for (auto it = names.begin(); it != names.end(); ++it) {
        const auto seat = fromString<PartnerID>(it.key());
        if (seat && it.value().isString())
            people.names.insert(*seat, it.value().toString());
    }
    const QJsonValue suggested = error.value(QLatin1String("suggested"));
    // A missing or null suggestion, "b" and even "A" all give seat b.
    people.suggested =
        suggested.isString() && suggested.toString() == QLatin1String("a") ? PartnerID::a : PartnerID::b;
    return people;
}

// The error body's keys as the server must send them: "code" a string, and
// "names" (when present) an object of strings, "suggested" (when present) a
// string. Anything else is not an error body the client can read.
bool isReadableErrorBody(const QJsonObject &error)
{
    if (!error.value(QLatin1String("code")).isString())
        return false;
    // value() answers undefined for a missing key; an explicit null is treated in the same way, as
    // "not given".
    const QJsonValue names = error.value(QLatin1String("names"));
    if (!names.isUndefined() && !names.isNull()) {
        if (!names.isObject())
            return false;
        // One wrong value spoils the whole body: {"a":"Ada","b":7} is refused, and the failure
        // becomes server(status) even when the code is a known one.
        for (const QJsonValue &name : names.toObject()) {
            if (!name.isString())
                return false;
        }
    }
    const QJsonValue suggested = error.value(QLatin1String("suggested"));
    if (!suggested.isUndefined() && !suggested.isNull() && !suggested.isString())
        return false;
    // The text is not used in building the failure, but a "message" of another type, such as a
    // number, still makes the body unreadable.
    const QJsonValue message = error.value(QLatin1String("message"));
    return message.isUndefined() || message.isNull() || message.isString();
}

} // namespace

PairingFailure::PairingFailure(Kind kind, int status, PairingPeople people)
    : DescribedError(sentence(kind)), m_kind(kind), m_status(status), m_people(std::move(people))
{
}

// Status 0 stands for kinds that carry no HTTP status.
PairingFailure::PairingFailure(Kind kind) : PairingFailure(kind, 0, {}) {}

PairingFailure PairingFailure::server(int status)
{
    return PairingFailure(Kind::server, status, {});
}

PairingFailure PairingFailure::choosePerson(PairingPeople people)
{
    return PairingFailure(Kind::choosePerson, 0, std::move(people));
}

PairingFailure::Kind PairingFailure::noAnswer(QNetworkReply::NetworkError error, NetworkReach reach)
{
    // The listed errors show that something at the other end or a proxy reacted, so the system's
    // view is not consulted: a refused connection is unreachable even when `reach` says offline.
    // For the rest, unknown counts as offline; a time-out is unreachable only with `reach` online.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::UnknownContentError: // an answer came, far too large to be one
        return Kind::unreachable;
    default:
        // A name that does not resolve or a time-out looks the same from
        // here whether the cable is out or the server is: ask the system.
        return reach == NetworkReach::online ? Kind::unreachable : Kind::offline;
    }
}

PairingFailure PairingFailure::fromAnswer(int status, const QByteArray &body, const PairingFailure &notFound)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A body that is no JSON object, such as a gateway's HTML page sent with 502, ends here as
    // server(502).
    if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
        !isReadableErrorBody(document.object()))
        return server(status);
    const QJsonObject error = document.object();
    const QString code = error.value(QLatin1String("code")).toString();

    // Handled apart from the table below because this kind carries data from the body.
    if (code == QLatin1String("choose_person"))
        return choosePerson(readPeople(error));
    static const std::pair<const char *, Kind> simple[] = {
        {"invite_used", Kind::linkUsed},          {"invite_expired", Kind::linkExpired},
        {"invite_not_found", Kind::linkNotFound}, {"code_used", Kind::codeUsed},
        {"code_expired", Kind::codeExpired},      {"code_not_found", Kind::codeNotFound},
        {"too_many_macs", Kind::tooManyMacs},
    };
    for (const auto &[text, kind] : simple) {
        if (code == QLatin1String(text))
            return PairingFailure(kind);
    }
    if (code == PairingClient::rateLimitedCode)
        return PairingFailure(Kind::rateLimited);
    // Returned as the caller made it, with its own kind and status: under the default, "not_found"
    // sent with 410 still gives server(404).
    if (code == QLatin1String("not_found"))
        return notFound;
    // A gateway's "unavailable" reads as a bad gateway.
    if (code == QLatin1String("unavailable") && status == 503)
        return server(502);
    // Reached by codes not known here, and by "unavailable" with a status other than 503: with 500
    // it stays server(500).
    return server(status);
}

} // namespace quillet
