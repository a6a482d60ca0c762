#pragma once

#include "core/support/cancellation.h"
#include "couple_endpoints.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>

class QNetworkAccessManager;

namespace quillet {

// Asks the board's server for the map-tiles key that the window views need,
// on behalf of one paired computer. Holds nothing between fetches: waiting
// for a token and asking again are the caller's business.
class WindowKeyFetcher {
public:
    // What the server said.
    struct Answer {
        // The key, opaque to this system; nothing: the server has none configured.
        std::optional<QString> key;

        static Answer withKey(QString text) { return Answer{std::move(text)}; }
        static Answer notConfigured() { return Answer{}; }
        bool isNotConfigured() const { return !key; }
        friend bool operator==(const Answer &, const Answer &) = default;
    };

    // Why no answer came from a response: an unexpected status (0 when the
    // response was not HTTP), or a success without a usable key.
    class Failure : public std::exception {
    public:
        enum class Kind { badResponse, malformed };
        static Failure badResponse(int status) { return Failure(Kind::badResponse, status); }
        static Failure malformed() { return Failure(Kind::malformed, 0); }

        Kind kind() const { return m_kind; }
        int status() const { return m_status; }
        const char *what() const noexcept override;
        friend bool operator==(const Failure &a, const Failure &b)
        {
            return a.m_kind == b.m_kind && a.m_status == b.m_status;
        }

    private:
        Failure(Kind kind, int status) : m_kind(kind), m_status(status) {}
        Kind m_kind;
        int m_status;
    };

    WindowKeyFetcher(CoupleEndpoints endpoints, QString authorization, QNetworkAccessManager &network);

    const CoupleEndpoints &endpoints() const { return m_endpoints; }

    // One GET of the couple's window-key address (redirects only within the
    // server's origin, so the token never reaches another host). Throws
    // Failure, TransportError, or CancellationError when `token` is cancelled.
    QCoro::Task<Answer> fetch(CancellationToken token = {}) const;

    // The answer of a status and body: 503 is "not configured" whatever the
    // body; 2xx needs a JSON object whose "key" is a non-empty string.
    static Answer answer(int status, const QByteArray &body);

private:
    CoupleEndpoints m_endpoints;
    QString m_authorization;
    QNetworkAccessManager *m_network;
};

} // namespace quillet
