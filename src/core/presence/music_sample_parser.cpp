/*
 * Turns a script's positional list into a MusicSample. parse checks the state word first, then
 * fills texts and times only for a state other than stopped with at least 7 items. Both times pass
 * through truncatedMilliseconds.
 */
#include "music_sample_parser.h"

#include <cmath>

namespace quillet::MusicSampleParser {

namespace {

// Truncation toward zero, refusing what a 64-bit integer cannot hold (the
// players never report such a value, and the cast would be undefined).
qint64 truncatedMilliseconds(double value)
{
    const double whole = std::trunc(value);
    // The upper bound is excluded because 2^63 is one more than the largest qint64, while -2^63
    // still fits.
    if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return 0;
    return static_cast<qint64>(whole);
}

QString textAt(const ScriptValue::List &items, std::size_t index)
{
    return items[index].stringValue().value_or(QString());
}

} // namespace

qint64 durationMs(double reported, MusicSource source)
{
    return truncatedMilliseconds(source == MusicSource::appleMusic ? reported * 1000.0 : reported);
}

std::optional<MusicSample> parse(const ScriptValue &answer, MusicSource source)
{
    const std::optional<ScriptValue::List> items = answer.listValue();
    if (!items || items->empty())
        return std::nullopt;
    const std::optional<QString> stateText = items->front().stringValue();
    if (!stateText)
        return std::nullopt;
    const std::optional<PlaybackState> state = fromString<PlaybackState>(stateText->toLower());
    if (!state)
        return std::nullopt;

    MusicSample sample;
    sample.source = source;
    // A short list counts as stopped whatever its state word says, which keeps the fixed indexes
    // below within bounds.
    if (*state == PlaybackState::stopped || items->size() < 7)
        return sample; // stopped, with empty texts and zero times

    sample.state = *state;
    sample.title = textAt(*items, 1);
    sample.artist = textAt(*items, 2);
    sample.album = textAt(*items, 3);
    sample.trackKey = textAt(*items, 4);
    sample.durationMs = durationMs((*items)[5].doubleValue().value_or(0.0), source);
    // The position is in seconds for both sources, unlike the duration: 12.3456 gives 12345.
    sample.progressMs = truncatedMilliseconds((*items)[6].doubleValue().value_or(0.0) * 1000.0);
    return sample;
}

} // namespace quillet::MusicSampleParser
