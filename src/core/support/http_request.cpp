/*
 * Runs one HTTP exchange as a coroutine and turns its outcome into an HttpAnswer or an exception.
 * sendHttpRequest builds Qt's request and passes it to exchangeHttp, which starts the reply and
 * suspends in awaitReply. Meanwhile the signal handlers gather the body and judge its size and any
 * redirect. They don't throw: they note the reason in a shared Progress and abort the reply. The
 * code after the wait must therefore read Progress before the reply's own error, which then says
 * no more than that it was aborted.
 */
#include "http_request.h"

#include "logging.h"
#include "network_await.h"
#include "transport_error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>

namespace quillet {

namespace {

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    // The value QUrl::port() itself gives for a missing port, so two addresses of another scheme
    // without ports still match.
    return -1;
}

// Scheme, host and port only: paths and queries may carry more than a log should.
QString originOf(const QUrl &url)
{
    const QString origin =
        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString(QUrl::FullyEncoded);
    return origin.isEmpty() ? QStringLiteral("?") : origin;
}

QNetworkReply *start(QNetworkAccessManager &network, const QNetworkRequest &request, const QByteArray &method,
                     const QByteArray &body)
{
    // The plain verbs through their own calls, so a GET goes out exactly as
    // QNetworkAccessManager::get sends it (no body, no Content-Length).
    if (method == "GET")
        return network.get(request);
    if (method == "HEAD")
        return network.head(request);
    if (method == "POST")
        return network.post(request, body);
    if (method == "PUT")
        return network.put(request, body);
    if (method == "DELETE" && body.isEmpty())
        return network.deleteResource(request);
    // Takes a DELETE with a body as well, since deleteResource() can't carry one. Names match by
    // exact case, so "get" would end up here too.
    return network.sendCustomRequest(request, method, body);
}

// What the reply's signals found out while it ran.
struct Progress {
    QByteArray body;
    // Never reset within an exchange: once it is set, take() reads nothing more.
    bool oversize = false;
    std::optional<int> refusedRedirect; // the 3xx status of a redirect not followed
    QList<QPair<QByteArray, QByteArray>> refusedHeaders;
};

} // namespace

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    if (scheme != b.scheme().toLower())
        return false;
    if (a.host(QUrl::FullyEncoded).compare(b.host(QUrl::FullyEncoded), Qt::CaseInsensitive) != 0)
        return false;
    // For https a missing port and an explicit 443 both read as 443 and match, while 8443 does
    // not.
    const int port = defaultPort(scheme);
    return a.port(port) == b.port(port);
}

HttpRequest HttpRequest::withBearer(QByteArray method, QUrl url, const QString &authorization)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.header("Authorization", authorization.toUtf8());
    return request;
}

HttpRequest &HttpRequest::header(QByteArray name, QByteArray value)
{
    headers.append({std::move(name), std::move(value)});
    return *this;
}

QCoro::Task<HttpAnswer> sendHttpRequest(QNetworkAccessManager &network, HttpRequest request,
                                        CancellationToken token)
{
    QNetworkRequest networkRequest(request.url);
    // setRawHeader() replaces an earlier value of the same name, so when a name was added twice
    // the last one is sent.
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    if (request.timeoutMs > 0)
        networkRequest.setTransferTimeout(request.timeoutMs);
    auto exchanging = detail::exchangeHttp(network, std::move(networkRequest), std::move(request.method),
                                           std::move(request.body), request.maxBodySize,
                                           detail::Redirects::sameOrigin, token);
    co_return co_await exchanging;
}

namespace detail {

QCoro::Task<HttpAnswer> exchangeHttp(QNetworkAccessManager &network, QNetworkRequest request,
                                     QByteArray method, QByteArray body, qint64 maxBodySize,
                                     Redirects redirects, CancellationToken token)
{
    // Checked before start(), so a token cancelled beforehand sends nothing.
    token.throwIfCancelled();
    // Every redirect in a chain is compared with this first address, not with the hop before it.
    const QUrl origin = request.url();
    // Under this policy Qt follows a redirect only after redirectAllowed() is emitted, which
    // leaves the decision to the redirected handler below.
    if (redirects == Redirects::sameOrigin)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);

    // Guarded: the manager deletes its replies when it goes, perhaps mid-request.
    const QPointer<QNetworkReply> reply(start(network, request, method, body));
    // Runs on every way out, exceptions included.
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });

    Progress progress;
    // Must stay declared after progress: it is then destroyed first, and no handler can run on a
    // Progress that is gone.
    QObject context; // ends the connections below with this frame
    const auto take = [&progress, maxBodySize](QNetworkReply *from) {
        if (progress.oversize)
            return;
        const QByteArray chunk = from->readAll();
        // The limit itself still passes. With a limit of 100 and 60 bytes held, a chunk of 40 is
        // kept, but one of 50 makes 110 and drops everything.
        if (progress.body.size() + chunk.size() > maxBodySize) {
            // Set before abort(), which emits finished() at once and so ends the wait.
            progress.oversize = true;
            progress.body.clear();
            from->abort();
            return;
        }
        progress.body.append(chunk);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &context, [take, reply] { take(reply); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [&progress, reply, maxBodySize] {
        // Refused at the headers when the server says beforehand how much is coming.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect's own length doesn't count here, as its body is not the answer and stopping
        // would keep the redirect from being followed. Without a stated length, take() alone
        // enforces the limit.
        if (length.isValid() && length.toLongLong() > maxBodySize && (status < 300 || status > 399)) {
            progress.oversize = true;
            reply->abort();
        }
    });
    if (redirects == Redirects::sameOrigin) {
        QObject::connect(
            reply, &QNetworkReply::redirected, &context, [&progress, reply, origin](const QUrl &to) {
                // A relative target is completed from the first address and so stays within its
                // origin.
                if (isSameOrigin(origin, origin.resolved(to))) {
                    emit reply->redirectAllowed();
                    return;
                }
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                // Without a status 300 stands in, so the caller still sees a redirect and no
                // success.
                progress.refusedRedirect = status.isValid() ? status.toInt() : 300;
                progress.refusedHeaders = reply->rawHeaderPairs();
                qCWarning(lcApp).noquote() << QStringLiteral("refused a redirect from %1 to %2")
                                                  .arg(originOf(origin), originOf(origin.resolved(to)));
                reply->abort();
            });
    }

    // Throws when cancelled or when the manager deleted the reply. Nothing below suspends again,
    // so the reply can be used from here on without another check.
    co_await awaitReply(reply.data(), token);

    if (progress.refusedRedirect)
        co_return HttpAnswer{progress.refusedRedirect, {}, progress.refusedHeaders};
    // Fetches what arrived after the last readyRead. This can itself cross the limit, so oversize
    // is tested again afterwards.
    if (!progress.oversize)
        take(reply);
    if (progress.oversize) {
        qCWarning(lcApp).noquote() << QStringLiteral("refused an answer over %1 bytes from %2")
                                          .arg(maxBodySize)
                                          .arg(originOf(origin));
        throw AnswerTooLargeError(maxBodySize);
    }

    // The status is asked before the error because Qt also reports a 404 as an error, and that
    // must come back as an answer.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return HttpAnswer{status.toInt(), std::move(progress.body), reply->rawHeaderPairs()};
    if (reply->error() != QNetworkReply::NoError)
        throw TransportError(reply->error(), reply->errorString());
    // Neither status nor error, as a scheme other than HTTP can end: the body is returned with an
    // empty status.
    co_return HttpAnswer{std::nullopt, std::move(progress.body), reply->rawHeaderPairs()};
}

} // namespace detail

} // namespace quillet
