/*
 * Asks a reverse geocoder what lies at a coordinate and reduces the JSON answer to a sub-locality,
 * a locality and a name. place() first waits its turn, then builds the address with requestUrl(),
 * sends it and passes a successful body to factsFrom(). Its calls share m_lastRequestAt, which is
 * checked and stamped with no suspension in between, so of several calls waking together on one
 * thread the first goes out and the others wait again.
 */
#include "http_place_namer.h"

#include "core/model/wire.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/decimal_text.h"
#include "core/support/http_get.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace quillet {

namespace {

// The first present, non-empty text among `keys` of the address.
std::optional<QString> firstOf(const WireObject &address, std::initializer_list<const char *> keys)
{
    // The order of `keys` is the order of preference. Blank text counts as absent, but a chosen
    // value is returned untrimmed.
    for (const char *key : keys) {
        const std::optional<QString> value = address.optionalString(QLatin1StringView(key));
        if (value && !value->trimmed().isEmpty())
            return value;
    }
    return std::nullopt;
}

} // namespace

QByteArray HttpPlaceNamer::defaultUserAgent()
{
    const QString version = QCoreApplication::applicationVersion();
    return "quillet/" + (version.isEmpty() ? QByteArray("0.1") : version.toUtf8()) +
           " (desktop board for two; reverse geocoding at most once a minute)";
}

HttpPlaceNamer::HttpPlaceNamer(QNetworkAccessManager &network, Sleeping &sleeper, Clock &clock, QUrl baseUrl,
                               QByteArray userAgent)
    : m_network(&network), m_sleeper(&sleeper), m_clock(&clock), m_baseUrl(std::move(baseUrl)),
      m_userAgent(std::move(userAgent))
{
}

QUrl HttpPlaceNamer::requestUrl(double lat, double lon) const
{
    QUrl url = m_baseUrl;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/reverse"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    // Rounding comes before the text is made, so 52.51704 is sent as 52.517. One step in the third
    // decimal is about 111 m of latitude.
    query.addQueryItem(QStringLiteral("lat"), decimalText(roundedToDecimals(lat, 3)));
    query.addQueryItem(QStringLiteral("lon"), decimalText(roundedToDecimals(lon, 3)));
    query.addQueryItem(QStringLiteral("zoom"), QStringLiteral("16"));
    query.addQueryItem(QStringLiteral("addressdetails"), QStringLiteral("1"));
    url.setQuery(query);
    return url;
}

std::optional<PlaceFacts> HttpPlaceNamer::factsFrom(const QByteArray &body)
{
    const WireObject answer = Wire::parse(body).toObject();
    // "Unable to geocode": the spot has no place (open sea, say).
    if (answer.contains(QLatin1StringView("error")) || !answer.contains(QLatin1StringView("address")))
        return std::nullopt;
    const WireObject address = answer.object(QLatin1StringView("address"));
    PlaceFacts facts;
    // An address with both "town" and "municipality" gives the town. When no key matches, the
    // field stays empty and the answer still counts as a found place.
    facts.subLocality = firstOf(address, {"suburb", "neighbourhood", "quarter", "city_district", "borough"});
    facts.locality = firstOf(address, {"city", "town", "village", "municipality", "hamlet"});
    const std::optional<QString> name = answer.optionalString(QLatin1StringView("name"));
    if (name && !name->isEmpty())
        facts.name = name;
    return facts;
}

QCoro::Task<std::optional<PlaceFacts>> HttpPlaceNamer::place(double lat, double lon, CancellationToken token)
{
    // Wait until the last request is a full interval behind. Another call may
    // have gone out while this one slept, so look again after every wait.
    while (m_lastRequestAt) {
        // With 45 s gone since the last request this sleeps for 15 s, then measures again.
        const double waited = m_clock->now().secondsSince(*m_lastRequestAt);
        if (waited >= minimumInterval)
            break;
        co_await m_sleeper->sleep(minimumInterval - waited, token);
    }
    // A call cancelled by now must not use up the interval. The stamp is set before the request is
    // awaited so that overlapping calls see it, and a request that fails counts too.
    token.throwIfCancelled();
    m_lastRequestAt = m_clock->now();

    QNetworkRequest request(requestUrl(lat, lon));
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    const HttpAnswer answer = co_await httpGet(*m_network, request, token);
    if (!answer.isSuccess())
        throw QuilletCoreError::badServerResponse(*answer.status);
    co_return factsFrom(answer.body);
}

} // namespace quillet
