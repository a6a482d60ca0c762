#pragma once

#include "core/support/clock.h"
#include "core/support/sleeping.h"
#include "place_naming.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace quillet {

// Names a spot through an HTTP reverse geocoder answering in the Nominatim
// JSON form (GET <base>/reverse?format=jsonv2&lat=…&lon=…). A public service
// must not learn more than the other person does, so coordinates leave here
// already rounded to 3 decimals. Requests identify the app by User-Agent and
// are at least 60 s apart, also when several calls overlap. The geocoder gives
// no time zone: the watcher falls back to this computer's zone.
class HttpPlaceNamer final : public PlaceNaming {
public:
    static constexpr double minimumInterval = 60; // seconds
    static QUrl defaultBaseUrl() { return QUrl(QStringLiteral("https://nominatim.openstreetmap.org")); }
    static QByteArray defaultUserAgent();

    HttpPlaceNamer(QNetworkAccessManager &network, Sleeping &sleeper, Clock &clock,
                   QUrl baseUrl = defaultBaseUrl(), QByteArray userAgent = defaultUserAgent());

    // Throws QuilletCoreError::badServerResponse for a status outside 2xx,
    // WireDecodingError for an answer that does not decode, TransportError,
    // and CancellationError (a cancelled wait sends nothing).
    QCoro::Task<std::optional<PlaceFacts>> place(double lat, double lon,
                                                 CancellationToken token = {}) override;

    std::optional<Date> lastRequestAt() const { return m_lastRequestAt; }
    // The request address for a spot, coordinates rounded to 3 decimals.
    QUrl requestUrl(double lat, double lon) const;
    // The facts of a reverse-geocoding answer; nothing when it found no place.
    static std::optional<PlaceFacts> factsFrom(const QByteArray &body);

private:
    QNetworkAccessManager *m_network;
    Sleeping *m_sleeper;
    Clock *m_clock;
    QUrl m_baseUrl;
    QByteArray m_userAgent;
    std::optional<Date> m_lastRequestAt;
};

} // namespace quillet
