#pragma once

#include "core/protocol/couple_endpoints.h"
#include "weather_fetch_failure.h"
#include "weather_fetching.h"

#include <QString>

class QNetworkAccessManager;

namespace quillet {

// The weather relay of the board's server: GET couples/<id>/weather?lat=…&lon=…
// with the device's Authorization header, answered with one Weather in the
// wire form (the server's own sampledAt kept).
class WorkerWeatherFetcher final : public WeatherFetching {
public:
    using Failure = WeatherFetchFailure;
    static constexpr int timeoutMs = 60000;

    WorkerWeatherFetcher(QNetworkAccessManager &network, CoupleEndpoints endpoints, QString authorization);

    // Throws Failure (badResponse, malformed), WireDecodingError for a body
    // that does not decode, TransportError and CancellationError as they come.
    QCoro::Task<Weather> weather(double lat, double lon, CancellationToken token = {}) override;

    // The request address; nothing when none can be formed.
    std::optional<QUrl> requestUrl(double lat, double lon) const;

private:
    QNetworkAccessManager *m_network;
    CoupleEndpoints m_endpoints;
    QString m_authorization;
};

} // namespace quillet
