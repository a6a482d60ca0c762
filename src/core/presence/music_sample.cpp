/*
 * Turns a sample into the now-playing record and the artwork lookup, and compares samples field by
 * field. Texts are compared through UnicodeText::equal rather than QString's own operator, while
 * both times must match to the millisecond.
 */
#include "music_sample.h"

namespace quillet {

NowPlaying MusicSample::nowPlaying(Date sampledAt, std::optional<QUrl> artworkURL) const
{
    return NowPlaying{state == PlaybackState::playing, progressMs, sampledAt, durationMs, title, artist,
                      std::move(artworkURL),           source};
}

ArtworkQuery MusicSample::artworkQuery() const
{
    return ArtworkQuery{source, trackKey, title, artist};
}

bool operator==(const MusicSample &a, const MusicSample &b)
{
    return a.state == b.state && UnicodeText::equal(a.title, b.title) &&
           UnicodeText::equal(a.artist, b.artist) && UnicodeText::equal(a.album, b.album) &&
           UnicodeText::equal(a.trackKey, b.trackKey) && a.durationMs == b.durationMs &&
           a.progressMs == b.progressMs && a.source == b.source;
}

} // namespace quillet
