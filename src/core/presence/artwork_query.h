#pragma once

#include "core/model/music_source.h"
#include "core/support/unicode_text.h"

#include <QString>

namespace quillet {

// What the cover-art lookup needs to know about a track.
struct ArtworkQuery {
    MusicSource source = MusicSource::spotify;
    QString trackKey; // Spotify: the track's Spotify URL; other player: its own track id
    QString title;
    QString artist;

    friend bool operator==(const ArtworkQuery &a, const ArtworkQuery &b)
    {
        return a.source == b.source && UnicodeText::equal(a.trackKey, b.trackKey) &&
               UnicodeText::equal(a.title, b.title) && UnicodeText::equal(a.artist, b.artist);
    }
};

} // namespace quillet
