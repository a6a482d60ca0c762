/*
 * Fetches the weather through the board's server instead of asking a forecast service itself.
 * weather() gets its address from requestUrl(), sends one authorized GET and decodes the body
 * straight into a Weather.
 */
#include "worker_weather_fetcher.h"

#include "core/model/wire.h"
#include "core/support/http_request.h"
#include "weather_coordinate.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace quillet {

// The network manager is not owned and must outlive the fetcher.
WorkerWeatherFetcher::WorkerWeatherFetcher(QNetworkAccessManager &network, CoupleEndpoints endpoints,
                                           QString authorization)
    : m_network(&network), m_endpoints(std::move(endpoints)), m_authorization(std::move(authorization))
{
}

std::optional<QUrl> WorkerWeatherFetcher::requestUrl(double lat, double lon) const
{
    QUrl url = m_endpoints.weather();
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    // Exactly these two items: any query the endpoint had is replaced.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lat"), weatherCoordinateText(lat));
    query.addQueryItem(QStringLiteral("lon"), weatherCoordinateText(lon));
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QCoro::Task<Weather> WorkerWeatherFetcher::weather(double lat, double lon, CancellationToken token)
{
    const std::optional<QUrl> url = requestUrl(lat, lon);
    if (!url)
        throw Failure::malformed();
    HttpRequest request = HttpRequest::withBearer("GET", *url, m_authorization);
    // Replaces the request's own limit with this class's 60000 ms, one minute.
    request.timeoutMs = timeoutMs;
    const HttpAnswer answer = co_await sendHttpRequest(*m_network, std::move(request), token);
    // An answer without any status is reported as 0, which keeps it apart from real HTTP statuses.
    if (!answer.status)
        throw Failure::badResponse(0);
    if (!answer.isSuccess())
        throw Failure::badResponse(*answer.status);
    // Decoding errors are not turned into Failure here, so callers must expect both kinds.
    co_return Wire::decode<Weather>(answer.body);
}

} // namespace quillet
