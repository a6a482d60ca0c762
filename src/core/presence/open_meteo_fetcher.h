#pragma once

#include "core/support/date.h"
#include "weather_fetch_failure.h"
#include "weather_fetching.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace quillet {

// The public Open-Meteo forecast, asked directly: the current conditions and
// today's high and low at a spot, stamped with the time the answer arrived.
class OpenMeteoFetcher final : public WeatherFetching {
public:
    using Failure = WeatherFetchFailure;
    using Now = std::function<Date()>;

    static QUrl defaultBaseUrl() { return QUrl(QStringLiteral("https://api.open-meteo.com")); }

    explicit OpenMeteoFetcher(QNetworkAccessManager &network, Now now = {}, QUrl baseUrl = defaultBaseUrl());

    // Throws Failure (badResponse, malformed), TransportError and
    // CancellationError.
    QCoro::Task<Weather> weather(double lat, double lon, CancellationToken token = {}) override;

    // <base>/v1/forecast with the six query items; nothing when no URL can be
    // formed.
    static std::optional<QUrl> url(double lat, double lon, const QUrl &baseUrl = defaultBaseUrl());
    // Decodes a forecast answer; values outside their plausible ranges are
    // dropped, never clamped. Throws Failure::malformed.
    static Weather weather(const QByteArray &body, Date sampledAt);

private:
    QNetworkAccessManager *m_network;
    Now m_now;
    QUrl m_baseUrl;
};

} // namespace quillet
