/*
 * Turns a track into the address of its cover image with one HTTP request and one JSON answer.
 * artworkURL() chooses the service by the query's source; both branches then build a request
 * address, load it through fetch(), take an image address from the body, check it with
 * artworkAddress() and hand it to ArtworkRewrite. An empty optional from the building or checking
 * step ends the lookup with nothing, while failed requests and undecodable answers reach the
 * caller as exceptions. Lookups change no member, so overlapping ones do not disturb each other.
 */
#include "http_artwork_fetcher.h"

#include "artwork_rewrite.h"
#include "core/model/wire.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/http_get.h"

#include <QNetworkAccessManager>
#include <QUrlQuery>

namespace quillet {

namespace {

// `base` with `path` appended to its own path, its query replaced by `query`.
std::optional<QUrl> endpoint(const QUrl &base, const QString &path, const QUrlQuery &query)
{
    // A base without a scheme cannot be requested, so such a setting means no request rather than
    // an exception.
    if (!base.isValid() || base.isRelative())
        return std::nullopt;
    QUrl url = base;
    QString basePath = url.path();
    // Trailing slashes go first because `path` brings its own: base path "/api/" with "/search"
    // gives "/api/search", not "/api//search".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// A query value exactly as given: spaces as %20, and "+", "&", "=" and "#"
// encoded so a title such as "Me & You" stays one value.
QString queryValue(const QString &text)
{
    // Percent-encoded text is plain ASCII, so the Latin-1 step loses nothing; "Me & You" becomes
    // "Me%20%26%20You".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Only a well-formed absolute http(s) address counts as artwork.
std::optional<QUrl> artworkAddress(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // Strict mode rejects malformed text that the default tolerant mode would try to repair. The
    // host needs its own check because a scheme and a path alone can parse as valid.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return std::nullopt;
    return url;
}

} // namespace

// Keeps only a pointer to `network`, which must outlive this object and its running lookups.
HttpArtworkFetcher::HttpArtworkFetcher(QNetworkAccessManager &network, QUrl oEmbedBaseUrl, QUrl searchBaseUrl)
    : m_network(&network), m_oEmbedBaseUrl(std::move(oEmbedBaseUrl)),
      m_searchBaseUrl(std::move(searchBaseUrl))
{
}

QCoro::Task<std::optional<QUrl>> HttpArtworkFetcher::artworkURL(ArtworkQuery query, CancellationToken token)
{
    if (query.source == MusicSource::spotify)
        co_return co_await spotifyArtwork(query.trackKey, token);
    co_return co_await appleMusicArtwork(query.artist, query.title, token);
}

std::optional<QUrl> HttpArtworkFetcher::spotifyRequestUrl(const QString &trackKey) const
{
    if (trackKey.isEmpty())
        return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("url"), queryValue(trackKey));
    return endpoint(m_oEmbedBaseUrl, QStringLiteral("/oembed"), query);
}

std::optional<QUrl> HttpArtworkFetcher::searchRequestUrl(const QString &artist, const QString &title) const
{
    // Trimming drops the joining space when one part is empty: no artist and the title "Hello"
    // give "Hello", and two empty parts give no request.
    const QString term = (artist + QLatin1Char(' ') + title).trimmed();
    if (term.isEmpty())
        return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("term"), queryValue(term));
    query.addQueryItem(QStringLiteral("entity"), QStringLiteral("song"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    return endpoint(m_searchBaseUrl, QStringLiteral("/search"), query);
}

QCoro::Task<std::optional<QUrl>> HttpArtworkFetcher::spotifyArtwork(QString trackKey, CancellationToken token)
{
    const std::optional<QUrl> url = spotifyRequestUrl(trackKey);
    if (!url)
        co_return std::nullopt;
    const QByteArray body = co_await fetch(*url, token);
    const WireObject answer = Wire::parse(body).toObject();
    const std::optional<QUrl> thumbnail =
        artworkAddress(answer.optionalString(QLatin1StringView("thumbnail_url")));
    if (!thumbnail)
        co_return std::nullopt;
    co_return ArtworkRewrite::spotify(*thumbnail);
}

QCoro::Task<std::optional<QUrl>> HttpArtworkFetcher::appleMusicArtwork(QString artist, QString title,
                                                                       CancellationToken token)
{
    const std::optional<QUrl> url = searchRequestUrl(artist, title);
    if (!url)
        co_return std::nullopt;
    const QByteArray body = co_await fetch(*url, token);
    const WireObject answer = Wire::parse(body).toObject();
    const std::vector<WireValue> results = answer.array(QLatin1StringView("results"));
    std::optional<QString> artwork;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Every result must decode, as a whole answer does; only the first counts.
        const WireObject result = results[i].toObject();
        const std::optional<QString> artworkText = result.optionalString(QLatin1StringView("artworkUrl100"));
        (void)result.optionalString(QLatin1StringView("trackViewUrl"));
        // A first result without artwork leaves the lookup empty-handed; a later result's image is
        // not taken in its place.
        if (i == 0)
            artwork = artworkText;
    }
    const std::optional<QUrl> small = artworkAddress(artwork);
    if (!small)
        co_return std::nullopt;
    co_return ArtworkRewrite::itunes(*small);
}

// Takes `url` by value so that the coroutine owns it while the request is under way.
QCoro::Task<QByteArray> HttpArtworkFetcher::fetch(QUrl url, CancellationToken token)
{
    const HttpAnswer answer = co_await httpGet(*m_network, QNetworkRequest(url), token);
    if (!answer.isSuccess())
        throw QuilletCoreError::badServerResponse(*answer.status);
    co_return answer.body;
}

} // namespace quillet
