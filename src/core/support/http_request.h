#pragma once

#include "cancellation.h"
#include "http_answer.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

class QNetworkAccessManager;

namespace quillet {

// One HTTP request to the board's server, which may carry the device token
// ("Authorization: Bearer …") or another credential in its headers or body.
struct HttpRequest {
    // Far above any answer the server gives (the largest legal board is about
    // 2 MB); a caller fetching media sets its own.
    static constexpr qint64 defaultMaxBodySize = 16 * 1024 * 1024;
    static constexpr int defaultTimeoutMs = 60 * 1000;

    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // raw headers, the bearer too
    QByteArray body;                              // sent for any method but GET and HEAD
    qint64 maxBodySize = defaultMaxBodySize;      // of the answer's body
    int timeoutMs = defaultTimeoutMs;             // without any data moving; 0: none

    // A request with the bearer header set from `authorization` (the token's
    // authorizationHeaderValue()).
    static HttpRequest withBearer(QByteArray method, QUrl url, const QString &authorization);
    HttpRequest &header(QByteArray name, QByteArray value);
};

// Sends `request` and waits for the whole answer. Redirects are followed only
// within the request's origin (scheme, host and port): a redirect elsewhere is
// not followed, so the credential never travels to another host, and its 3xx
// comes back as the answer (no success; callers treat it as a bad server
// response). A status outside 2xx is an answer, not a failure. No answer at
// all, or a body over maxBodySize (refused as it arrives, never buffered
// whole), throws TransportError; cancelling `token` aborts the request and
// throws CancellationError. The headers are never logged.
QCoro::Task<HttpAnswer> sendHttpRequest(QNetworkAccessManager &network, HttpRequest request,
                                        CancellationToken token = {});

// Whether two addresses share scheme, host and port (a missing port counts as
// the scheme's default).
bool isSameOrigin(const QUrl &a, const QUrl &b);

namespace detail {

enum class Redirects { qtDefault, sameOrigin };

// The exchange both entry points share.
QCoro::Task<HttpAnswer> exchangeHttp(QNetworkAccessManager &network, QNetworkRequest request,
                                     QByteArray method, QByteArray body, qint64 maxBodySize,
                                     Redirects redirects, CancellationToken token);

} // namespace detail

} // namespace quillet
