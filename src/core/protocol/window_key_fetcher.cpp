/*
 * Fetches a key over HTTP and sorts the response into three outcomes: a key, "not configured", or
 * a thrown Failure. The coroutine only builds and sends the request; the static answer() does the
 * judging from status and body alone, so it can run without a network.
 */
#include "window_key_fetcher.h"

#include "core/support/http_request.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillet {

const char *WindowKeyFetcher::Failure::what() const noexcept
{
    return m_kind == Kind::badResponse ? "the window key's server answered with an unexpected status"
                                       : "the window key's answer carried no key";
}

// The network manager is kept as a plain pointer and must outlive this object and its running
// fetches.
WindowKeyFetcher::WindowKeyFetcher(CoupleEndpoints endpoints, QString authorization,
                                   QNetworkAccessManager &network)
    : m_endpoints(std::move(endpoints)), m_authorization(std::move(authorization)), m_network(&network)
{
}

QCoro::Task<WindowKeyFetcher::Answer> WindowKeyFetcher::fetch(CancellationToken token) const
{
    HttpRequest request = HttpRequest::withBearer("GET", m_endpoints.windowKey(), m_authorization);
    // Every fetch goes to the server, whatever caching headers it sent before.
    request.header("Cache-Control", "no-cache").header("Pragma", "no-cache");
    const HttpAnswer reply = co_await sendHttpRequest(*m_network, std::move(request), std::move(token));
    // A response without an HTTP status becomes 0, which answer() rejects as badResponse(0).
    co_return answer(reply.status.value_or(0), reply.body);
}

WindowKeyFetcher::Answer WindowKeyFetcher::answer(int status, const QByteArray &body)
{
    // Tested before the range check, which would otherwise throw for 503.
    if (status == 503)
        return Answer::notConfigured();
    if (status < 200 || status > 299)
        throw Failure::badResponse(status);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Text that fails to parse, or a top-level array, leaves `key` undefined and so ends as
    // malformed below.
    const QJsonValue key = document.isObject() ? document.object().value(QLatin1String("key")) : QJsonValue();
    if (!key.isString() || key.toString().isEmpty())
        throw Failure::malformed();
    return Answer::withKey(key.toString());
}

} // namespace quillet
