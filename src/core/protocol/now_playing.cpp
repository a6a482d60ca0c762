/*
 * Works out where a track is at a given moment from one playback sample, and codes, compares and
 * hashes that sample. Everything timed rests on elapsed(), the seconds since sampledAt, which is 0
 * while paused. progressMsAt() adds it to the sampled position and fractionComplete() divides the
 * result by the duration. diskAngle() uses the same time without the duration's cap, and
 * normalizedDiskAngle() folds it into one turn.
 */
#include "now_playing.h"

#include "core/model/board_constants.h"
#include "core/model/value_hash.h"
#include "core/model/wire.h"
#include "core/support/unicode_text.h"

#include <cmath>
#include <limits>

namespace quillet {

namespace {

// 2^63 as a double: the first value past the signed 64-bit range.
constexpr double twoTo63 = 9223372036854775808.0;

// Converting a double outside the target's range is undefined behaviour in C++, so such values are
// caught before the cast.
qint64 saturatedInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= twoTo63)
        return std::numeric_limits<qint64>::max();
    // The lower test is strict because -2^63 is itself a valid qint64, whereas 2^63 is already one
    // too many.
    if (value < -twoTo63)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value); // truncates toward zero
}

} // namespace

double NowPlaying::elapsed(Date at) const
{
    if (!isPlaying)
        return 0;
    // A sample from after `at` gives a negative difference, which becomes 0 so that the position
    // does not run backwards.
    const double seconds = at.secondsSince(sampledAt);
    return seconds > 0 ? seconds : 0; // also 0 for NaN
}

// With progressMs 170000 and durationMs 180000, 4 seconds later gives 174000, and 15 seconds later
// 185000, capped to 180000. A duration of 0 or less sets no cap.
qint64 NowPlaying::progressMsAt(Date at) const
{
    double position = static_cast<double>(progressMs) + elapsed(at) * 1000.0;
    if (durationMs > 0)
        position = std::min(position, static_cast<double>(durationMs));
    return saturatedInt64(position);
}

double NowPlaying::fractionComplete(Date at) const
{
    // Prevents a division by zero; a track without a positive duration shows no progress.
    if (durationMs <= 0)
        return 0;
    const double fraction = static_cast<double>(progressMsAt(at)) / static_cast<double>(durationMs);
    // A negative progressMs can still arrive here, since progressMsAt() limits only the upper end.
    if (fraction <= 0)
        return 0;
    return fraction > 1 ? 1 : fraction;
}

// The angle grows past 360 and past the track's end, and a paused sample keeps the angle of its
// progressMs.
double NowPlaying::diskAngle(Date at) const
{
    return (static_cast<double>(progressMs) / 1000.0 + elapsed(at)) * BoardSpec::diskDegreesPerSecond;
}

double NowPlaying::normalizedDiskAngle(Date at) const
{
    // fmod keeps the sign of the angle: 725 leaves 5, while -30 stays -30 and becomes 330 below.
    // NaN fails both comparisons and ends as 0.
    const double r = std::fmod(diskAngle(at), 360.0);
    if (r >= 0)
        return r + 0.0; // -0 becomes 0
    // A tiny negative remainder plus 360 rounds to 360 itself, which is outside
    // the range; that angle is a full turn, so 0.
    const double wrapped = r + 360.0;
    return wrapped < 360.0 ? wrapped : 0.0;
}

QJsonObject NowPlaying::toJson() const
{
    QJsonObject json{
        {QStringLiteral("isPlaying"), isPlaying},
        {QStringLiteral("progressMs"), Wire::integer(progressMs)},
        {QStringLiteral("sampledAt"), Wire::date(sampledAt)},
        {QStringLiteral("durationMs"), Wire::integer(durationMs)},
        {QStringLiteral("title"), title},
        {QStringLiteral("artist"), artist},
        {QStringLiteral("source"), Wire::enumeration(source)},
    };
    if (artworkURL)
        json.insert(QStringLiteral("artworkURL"), artworkURL->toString(QUrl::FullyEncoded));
    return json;
}

NowPlaying NowPlaying::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    NowPlaying sample;
    sample.isPlaying = object.boolean(QLatin1StringView("isPlaying"));
    sample.progressMs = object.integer(QLatin1StringView("progressMs"));
    sample.sampledAt = object.date(QLatin1StringView("sampledAt"));
    sample.durationMs = object.integer(QLatin1StringView("durationMs"));
    sample.title = object.string(QLatin1StringView("title"));
    sample.artist = object.string(QLatin1StringView("artist"));
    const WireValue artwork = object.value(QLatin1StringView("artworkURL"));
    // Missing artwork is accepted, but text that is present must be a valid URL: a bad one fails
    // the whole sample instead of being dropped.
    if (!artwork.isAbsent()) {
        const QString text = artwork.toString();
        const QUrl url(text, QUrl::StrictMode);
        if (text.isEmpty() || !url.isValid())
            artwork.fail(WireDecodingError::Kind::dataCorrupted, QStringLiteral("Invalid URL string."));
        sample.artworkURL = url;
    }
    sample.source = object.enumeration<MusicSource>(QLatin1StringView("source"));
    return sample;
}

bool operator==(const NowPlaying &lhs, const NowPlaying &rhs)
{
    return lhs.isPlaying == rhs.isPlaying && lhs.progressMs == rhs.progressMs &&
           lhs.sampledAt == rhs.sampledAt && lhs.durationMs == rhs.durationMs &&
           UnicodeText::equal(lhs.title, rhs.title) && UnicodeText::equal(lhs.artist, rhs.artist) &&
           lhs.artworkURL == rhs.artworkURL && lhs.source == rhs.source;
}

// Covers the same eight fields as operator==; a field hashed but not compared would give equal
// samples different hashes.
size_t qHash(const NowPlaying &nowPlaying, size_t seed)
{
    const auto ofUrl = [](const QUrl &url) { return ::qHash(url); };
    size_t h = ::qHash(nowPlaying.isPlaying, seed);
    h = ValueHash::combine(h, ::qHash(nowPlaying.progressMs));
    h = ValueHash::combine(h, ValueHash::ofDate(nowPlaying.sampledAt));
    h = ValueHash::combine(h, ::qHash(nowPlaying.durationMs));
    h = ValueHash::combine(h, ValueHash::ofText(nowPlaying.title));
    h = ValueHash::combine(h, ValueHash::ofText(nowPlaying.artist));
    h = ValueHash::combine(h, ValueHash::ofOptional(nowPlaying.artworkURL, ofUrl));
    return ValueHash::combine(h, qHash(nowPlaying.source, 0));
}

} // namespace quillet
