/*
 * Checks how the list answered by a player script is parsed into a MusicSample, and how a sample
 * becomes a NowPlaying record and an artwork query. The helpers build the script's answer and the
 * expected sample around the same title, artist and key, so a table row shows little more than
 * what it varies. Times come in the player's own units and leave the parser as whole milliseconds.
 */
#include "core/presence/music_sample_parser.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quillet;

namespace {

ScriptValue text(const char *value)
{
    return ScriptValue::string(QString::fromUtf8(value));
}

// The order is state, title, artist, album, key, duration, position. The parser goes by place, so
// a change here has to match the scripts and the runner.
ScriptValue answer(ScriptValue duration, ScriptValue position, const char *state = "playing",
                   ScriptValue album = text("Tides"))
{
    return ScriptValue::list({text(state), text("Undertow"), text("Ada"), std::move(album), text("key-1"),
                              std::move(duration), std::move(position)});
}

// The expected counterpart of answer, with both times already in milliseconds.
MusicSample sample(PlaybackState state, qint64 durationMs, qint64 progressMs, MusicSource source,
                   const char *album = "Tides")
{
    return MusicSample{state,
                       QStringLiteral("Undertow"),
                       QStringLiteral("Ada"),
                       QString::fromUtf8(album),
                       QStringLiteral("key-1"),
                       durationMs,
                       progressMs,
                       source};
}

// Sets nothing but the source on a default sample, so a parser that kept the title or times of a
// stopped player would fail the comparison.
MusicSample stopped(MusicSource source)
{
    MusicSample result;
    result.source = source;
    return result;
}

} // namespace

TEST(MusicSampleParser, ParsesAnswersOfBothPlayers)
{
    const auto apple = MusicSource::appleMusic;
    const auto spotify = MusicSource::spotify;
    const auto num = [](double value) { return ScriptValue::number(value); };
    const struct {
        const char *name;
        ScriptValue answer;
        MusicSource source;
        // Nullopt is for an answer whose state cannot be read. A known state with too few items
        // gives a stopped sample instead.
        std::optional<MusicSample> expected;
    } cases[] = {
        {"apple music in seconds", answer(num(215.5), num(12.25)), apple,
         sample(PlaybackState::playing, 215500, 12250, apple)},
        {"spotify in milliseconds", answer(num(215500.7), num(12.25)), spotify,
         sample(PlaybackState::playing, 215500, 12250, spotify)},
        {"position truncated", answer(num(215.5), num(1.9999)), apple,
         sample(PlaybackState::playing, 215500, 1999, apple)},
        {"duration as text", answer(text("215.5"), num(0)), apple,
         sample(PlaybackState::playing, 215500, 0, apple)},
        {"missing times", answer(ScriptValue::missing(), ScriptValue::missing()), apple,
         sample(PlaybackState::playing, 0, 0, apple)},
        {"missing album", answer(num(1), num(0), "paused", ScriptValue::missing()), apple,
         sample(PlaybackState::paused, 1000, 0, apple, "")},
        {"state in capitals", answer(num(1), num(0), "PAUSED"), spotify,
         sample(PlaybackState::paused, 1, 0, spotify)},
        {"extra items ignored",
         ScriptValue::list({text("Playing"), text("Undertow"), text("Ada"), text("Tides"), text("key-1"),
                            num(2), num(1), text("more")}),
         apple, sample(PlaybackState::playing, 2000, 1000, apple)},
        {"stopped alone", ScriptValue::list({text("stopped")}), spotify, stopped(spotify)},
        {"stopped ignores the rest", answer(num(215.5), num(3), "stopped"), apple, stopped(apple)},
        {"playing but short", ScriptValue::list({text("playing"), text("Undertow")}), apple, stopped(apple)},
        {"unknown state", answer(num(1), num(1), "buffering"), apple, std::nullopt},
        {"numeric state", ScriptValue::list({num(1)}), apple, std::nullopt},
        {"list state", ScriptValue::list({ScriptValue::list({})}), apple, std::nullopt},
        {"missing state", ScriptValue::list({ScriptValue::missing()}), apple, std::nullopt},
        {"empty list", ScriptValue::list({}), apple, std::nullopt},
        {"not a list", text("playing"), apple, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MusicSampleParser::parse(c.answer, c.source), c.expected);
    }
}

TEST(MusicSampleParser, DurationsOutsideAnyRangeBecomeZero)
{
    EXPECT_EQ(MusicSampleParser::durationMs(215.5, MusicSource::appleMusic), 215500);
    EXPECT_EQ(MusicSampleParser::durationMs(215500.9, MusicSource::spotify), 215500);
    // Cut towards zero, so -1.5 gives -1 and not -2. A negative value is in range and is not
    // replaced by 0.
    EXPECT_EQ(MusicSampleParser::durationMs(-1.5, MusicSource::spotify), -1);
    // Infinity and NaN have no integer value, and converting them directly would be undefined
    // behaviour in C++, so they have to be caught first.
    EXPECT_EQ(MusicSampleParser::durationMs(std::numeric_limits<double>::infinity(), MusicSource::spotify),
              0);
    EXPECT_EQ(
        MusicSampleParser::durationMs(std::numeric_limits<double>::quiet_NaN(), MusicSource::appleMusic), 0);
    // Finite, but far beyond what 64 bits can hold, so it has to be caught as well.
    EXPECT_EQ(MusicSampleParser::durationMs(1e300, MusicSource::appleMusic), 0);
}

TEST(MusicSample, BecomesNowPlayingAndAnArtworkQuery)
{
    const MusicSample paused = sample(PlaybackState::paused, 215500, 12250, MusicSource::spotify);
    const QUrl art(QStringLiteral("https://i.example/cover.jpg"));
    // The date passed in is stored beside the progress of 12250 ms and tells when that position
    // was true.
    const NowPlaying record = paused.nowPlaying(Date{1000.5}, art);
    EXPECT_EQ(record, (NowPlaying{false, 12250, Date{1000.5}, 215500, QStringLiteral("Undertow"),
                                  QStringLiteral("Ada"), art, MusicSource::spotify}));
    // Playing is the state that sets the flag, and a record without artwork is allowed.
    EXPECT_TRUE(sample(PlaybackState::playing, 1, 0, MusicSource::spotify)
                    .nowPlaying(Date{}, std::nullopt)
                    .isPlaying);
    // The query carries the source, key, title and artist; album and times play no part in finding
    // a cover.
    EXPECT_EQ(paused.artworkQuery(), (ArtworkQuery{MusicSource::spotify, QStringLiteral("key-1"),
                                                   QStringLiteral("Undertow"), QStringLiteral("Ada")}));
}
