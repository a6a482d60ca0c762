#pragma once

#include "core/model/music_source.h"
#include "core/model/wire_value.h"
#include "core/support/date.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillet {

// One sample of what a person's music player is playing. The position and the
// turning disk's angle at any later time are extrapolated from the sample.
struct NowPlaying {
    bool isPlaying = false;
    qint64 progressMs = 0;
    Date sampledAt;
    qint64 durationMs = 0; // 0 or less: no known length
    QString title;
    QString artist;
    std::optional<QUrl> artworkURL;
    MusicSource source = MusicSource::spotify;

    // The position at `at` (named apart from the sampled field), never past a known duration; saturates at
    // the ends of the 64-bit range instead of overflowing.
    qint64 progressMsAt(Date at) const;
    // 0 to 1; 0 without a known duration.
    double fractionComplete(Date at) const;
    // Degrees, 30 per second of play, not wrapped and not capped at the end.
    double diskAngle(Date at) const;
    // diskAngle wrapped into [0, 360).
    double normalizedDiskAngle(Date at) const;

    QJsonObject toJson() const;
    static NowPlaying fromJson(const WireValue &json);

    friend bool operator==(const NowPlaying &lhs, const NowPlaying &rhs);

private:
    // Seconds of play since the sample: 0 while paused or before the sample.
    double elapsed(Date at) const;
};

size_t qHash(const NowPlaying &nowPlaying, size_t seed = 0);

} // namespace quillet
