/*
 * Enlarges a cover by swapping the size marker in its URL's text; upgrade picks the marker pair by
 * source, and every source but Spotify takes the itunes pair.
 */
#include "artwork_rewrite.h"

namespace quillet::ArtworkRewrite {

namespace {

QUrl replaced(const QUrl &url, QLatin1StringView small, QLatin1StringView large)
{
    // Fully encoded, so the strict parse below does not reject unescaped characters.
    QString text = url.toString(QUrl::FullyEncoded);
    text.replace(small, large);
    const QUrl result(text, QUrl::StrictMode);
    return result.isValid() ? result : url;
}

} // namespace

QUrl spotify(const QUrl &url)
{
    return replaced(url, spotifySmallPrefix, spotifyLargePrefix);
}

QUrl itunes(const QUrl &url)
{
    return replaced(url, itunesSmallSuffix, itunesLargeSuffix);
}

QUrl upgrade(const QUrl &url, MusicSource source)
{
    return source == MusicSource::spotify ? spotify(url) : itunes(url);
}

} // namespace quillet::ArtworkRewrite
