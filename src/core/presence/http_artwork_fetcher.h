#pragma once

#include "artwork_fetching.h"

#include <QUrl>

class QNetworkAccessManager;

namespace quillet {

// Cover art over HTTP: a Spotify track through Spotify's oEmbed service, the
// other player's track through a public music search by artist and title. The
// services' base addresses are settings, so tests can point them at loopback.
// Only http(s) artwork addresses are ever handed on: the other person's computer
// downloads whatever URL it receives.
class HttpArtworkFetcher final : public ArtworkFetching {
public:
    static QUrl defaultOEmbedBaseUrl() { return QUrl(QStringLiteral("https://open.spotify.com")); }
    static QUrl defaultSearchBaseUrl() { return QUrl(QStringLiteral("https://itunes.apple.com")); }

    explicit HttpArtworkFetcher(QNetworkAccessManager &network, QUrl oEmbedBaseUrl = defaultOEmbedBaseUrl(),
                                QUrl searchBaseUrl = defaultSearchBaseUrl());

    // Throws QuilletCoreError::badServerResponse for a status outside 2xx,
    // WireDecodingError for an answer that does not decode, TransportError and
    // CancellationError as they come. Finding nothing is no error.
    QCoro::Task<std::optional<QUrl>> artworkURL(ArtworkQuery query, CancellationToken token = {}) override;

    // The request addresses; nothing when no request is to be made (an empty
    // key or search term).
    std::optional<QUrl> spotifyRequestUrl(const QString &trackKey) const;
    std::optional<QUrl> searchRequestUrl(const QString &artist, const QString &title) const;

private:
    QCoro::Task<std::optional<QUrl>> spotifyArtwork(QString trackKey, CancellationToken token);
    QCoro::Task<std::optional<QUrl>> appleMusicArtwork(QString artist, QString title,
                                                       CancellationToken token);
    QCoro::Task<QByteArray> fetch(QUrl url, CancellationToken token);

    QNetworkAccessManager *m_network;
    QUrl m_oEmbedBaseUrl;
    QUrl m_searchBaseUrl;
};

} // namespace quillet
