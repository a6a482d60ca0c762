#pragma once

#include "artwork_query.h"
#include "core/model/music_source.h"
#include "core/protocol/now_playing.h"
#include "core/support/date.h"
#include "playback_state.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace quillet {

// What one player was doing when it was asked.
struct MusicSample {
    PlaybackState state = PlaybackState::stopped;
    QString title;
    QString artist;
    QString album;
    QString trackKey; // the player's own key of the track; also keys the
                      // cover-art cache
    qint64 durationMs = 0;
    qint64 progressMs = 0; // the play position when the player was asked
    MusicSource source = MusicSource::spotify;

    // The record that travels to the other person; the album stays here.
    NowPlaying nowPlaying(Date sampledAt, std::optional<QUrl> artworkURL) const;
    ArtworkQuery artworkQuery() const;

    friend bool operator==(const MusicSample &a, const MusicSample &b);
};

} // namespace quillet
