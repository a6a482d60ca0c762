/*
 * Answers a player script by reading D-Bus properties instead of executing the text. run takes the
 * player from the script's first line, asks the matching bus names in turn through readPlayer,
 * keeps the best-ranked state and fetches the position separately. answer then builds the list
 * from the raw values, with the helpers unpacking D-Bus wrappers and turning what they cannot read
 * into a missing item. The calls are awaited one after another, so each silent player can add up
 * to the call timeout.
 */
#include "mpris_script_runner.h"

#include "core/protocol/quillet_core_error.h"
#include "mpris_players.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRegularExpression>

namespace quillet {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A D-Bus variant as Qt hands it over: nested containers arrive as
// QDBusArgument and must be demarshalled by hand.
QVariantMap toVariantMap(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    // Reached when the value is already a plain map; one that cannot convert gives an empty map,
    // so later lookups find nothing.
    return value.toMap();
}

// Strips one variant layer and passes a value without one through unchanged, so callers need not
// know which form they hold.
QVariant unwrap(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

// Artists arrive as a list of names; a player may also send one plain string.
std::optional<QString> textOf(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    if (value.canConvert<QDBusArgument>()) {
        QStringList list;
        value.value<QDBusArgument>() >> list;
        return list.join(QStringLiteral(", "));
    }
    // A list must be caught before the general string conversion below, which would not join
    // several names: {"A", "B"} has to become "A, B".
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList().join(QStringLiteral(", "));
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.canConvert<QString>())
        return value.toString();
    return std::nullopt;
}

std::optional<double> numberOf(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    // The flag tells a real zero from a value that does not convert, so the latter ends up as a
    // missing item instead of 0.
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

ScriptValue textItem(const std::optional<QString> &text)
{
    return text ? ScriptValue::string(*text) : ScriptValue::missing();
}

// Spotify's own scripting answers a track's address as "spotify:track:<id>";
// over MPRIS it shows up as the track id path or as an open.spotify.com URL.
std::optional<QString> spotifyTrackKey(const QVariantMap &metadata)
{
    static const QRegularExpression trackPath(QStringLiteral("^/com/spotify/track/([A-Za-z0-9]+)$"));
    static const QRegularExpression trackUrl(
        QStringLiteral("^https?://open\\.spotify\\.com/track/([A-Za-z0-9]+)(?:[?#].*)?$"));
    const std::optional<QString> path = textOf(metadata.value(QStringLiteral("mpris:trackid")));
    if (path) {
        const auto match = trackPath.match(*path);
        if (match.hasMatch())
            return QStringLiteral("spotify:track:") + match.captured(1);
    }
    const std::optional<QString> url = textOf(metadata.value(QStringLiteral("xesam:url")));
    if (url) {
        const auto match = trackUrl.match(*url);
        if (match.hasMatch())
            return QStringLiteral("spotify:track:") + match.captured(1);
        return url;
    }
    return path;
}

// Any other player: its own track id stands for the persistent ID.
std::optional<QString> otherTrackKey(const QVariantMap &metadata)
{
    const std::optional<QString> path = textOf(metadata.value(QStringLiteral("mpris:trackid")));
    // An empty id or the NoTrack marker cannot tell tracks apart, so the URL is preferred then;
    // without a URL the id is returned as it stands.
    if (path && !path->isEmpty() && *path != u"/org/mpris/MediaPlayer2/TrackList/NoTrack")
        return path;
    if (auto url = textOf(metadata.value(QStringLiteral("xesam:url"))))
        return url;
    return path;
}

// Lower is better. Anything but the two exact words, an empty status included, gets 2, and run
// asks for no position at that rank.
int playerRank(const QString &status)
{
    if (status == u"Playing")
        return 0;
    if (status == u"Paused")
        return 1;
    return 2;
}

} // namespace

MprisScriptRunner::MprisScriptRunner(QDBusConnection connection, int callTimeoutMs)
    : m_connection(std::move(connection)), m_callTimeoutMs(callTimeoutMs)
{
}

std::optional<MusicSource> MprisScriptRunner::addressedPlayer(const QString &source)
{
    // Anchored at the start and ending in a line break, so the `tell` line must be the very first
    // line and hold nothing after the quoted id.
    static const QRegularExpression tell(QStringLiteral("^tell application id \"([^\"]+)\"\\n"));
    const auto match = tell.match(source);
    if (!match.hasMatch())
        return std::nullopt;
    const QString id = match.captured(1);
    for (const MusicSource player : allCases<MusicSource>())
        if (id == bundleID(player))
            return player;
    return std::nullopt;
}

ScriptValue MprisScriptRunner::answer(MusicSource player, const QString &playbackStatus,
                                      const QVariantMap &metadata, std::optional<qint64> positionMicroseconds)
{
    // Lower case matches the scripts' state words: "Playing" becomes "playing". A player that
    // sends no status gives an empty text and counts as stopped.
    const QString state = playbackStatus.toLower();
    if (state == u"stopped" || state.isEmpty())
        return ScriptValue::list({ScriptValue::string(QStringLiteral("stopped"))});

    // Each slot is filled even when its value is missing, because the sample parser reads the
    // items by index and takes a list of fewer than 7 as stopped.
    ScriptValue::List items;
    items.push_back(ScriptValue::string(state));
    items.push_back(textItem(textOf(metadata.value(QStringLiteral("xesam:title")))));
    items.push_back(textItem(textOf(metadata.value(QStringLiteral("xesam:artist")))));
    items.push_back(textItem(textOf(metadata.value(QStringLiteral("xesam:album")))));
    items.push_back(
        textItem(player == MusicSource::spotify ? spotifyTrackKey(metadata) : otherTrackKey(metadata)));

    // MPRIS gives the length in microseconds; the scripts answer Spotify's in
    // milliseconds and the other player's in seconds.
    const std::optional<double> lengthUs = numberOf(unwrap(metadata.value(QStringLiteral("mpris:length"))));
    // A length of 215000000 becomes 215000 for Spotify and 215 for any other player.
    if (lengthUs)
        items.push_back(
            ScriptValue::number(player == MusicSource::spotify ? *lengthUs / 1000.0 : *lengthUs / 1e6));
    else
        items.push_back(ScriptValue::missing());

    if (positionMicroseconds)
        items.push_back(ScriptValue::number(static_cast<double>(*positionMicroseconds) / 1e6));
    else
        items.push_back(ScriptValue::missing());
    return ScriptValue::list(std::move(items));
}

QCoro::Task<ScriptValue> MprisScriptRunner::run(QString source)
{
    const std::optional<MusicSource> player = addressedPlayer(source);
    if (!player)
        throw QuilletCoreError::scriptFailed(QStringLiteral("Could not compile the script"));

    const QStringList names = MprisPlayers::busNames(*player, m_connection);
    if (names.isEmpty())
        throw QuilletCoreError::scriptFailed(QStringLiteral("The player is not running"));

    // Several players may stand in for the non-Spotify source: the one playing
    // wins, then a paused one, then the first by name.
    std::optional<PlayerState> chosen;
    // Keeps the message of the latest failure, used only if no player answers. readPlayer writes
    // through a pointer into this coroutine's frame, which stays valid because each call is
    // awaited before the loop goes on.
    QString error;
    for (const QString &name : names) {
        auto state = co_await readPlayer(name, &error);
        if (!state)
            continue;
        // Strictly lower, so on equal rank the earlier name stays. With Paused, Stopped, Playing
        // the ranks are 1, 2, 0: the first is taken, the second passed over, the third replaces
        // the first and ends the loop.
        if (!chosen || playerRank(state->playbackStatus) < playerRank(chosen->playbackStatus))
            chosen = std::move(state);
        if (playerRank(chosen->playbackStatus) == 0)
            break;
    }
    if (!chosen)
        throw QuilletCoreError::scriptFailed(error.isEmpty() ? QStringLiteral("The player did not answer")
                                                             : error);

    std::optional<qint64> position;
    // Only the chosen player is asked, which saves a round trip for the others. If this call
    // fails, the answer still goes out with a missing position.
    if (playerRank(chosen->playbackStatus) < 2)
        position = co_await readPosition(chosen->busName);
    co_return answer(*player, chosen->playbackStatus, chosen->metadata, position);
}

QCoro::Task<std::optional<MprisScriptRunner::PlayerState>> MprisScriptRunner::readPlayer(QString busName,
                                                                                         QString *error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busName, MprisPlayers::objectPath, propertiesInterface,
                                                       QStringLiteral("GetAll"));
    // The interface constant is a Latin-1 view and must become a QString to travel as a D-Bus
    // string.
    call << QString(MprisPlayers::playerInterface);
    QDBusPendingCall pending = m_connection.asyncCall(call, m_callTimeoutMs);
    const QDBusMessage reply = co_await pending;
    // A timeout also arrives here, as an error reply. A normal reply without arguments has no
    // error text, so run then falls back to its own wording.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *error = reply.errorMessage();
        co_return std::nullopt;
    }
    const QVariantMap properties = toVariantMap(reply.arguments().constFirst());
    PlayerState state;
    state.busName = busName;
    state.playbackStatus = unwrap(properties.value(QStringLiteral("PlaybackStatus"))).toString();
    // The metadata map may sit inside a variant, so that layer comes off before the map is
    // demarshalled.
    state.metadata = toVariantMap(unwrap(properties.value(QStringLiteral("Metadata"))));
    co_return state;
}

QCoro::Task<std::optional<qint64>> MprisScriptRunner::readPosition(QString busName)
{
    // Position is never announced in change signals, so it is always asked for.
    QDBusMessage call = QDBusMessage::createMethodCall(busName, MprisPlayers::objectPath, propertiesInterface,
                                                       QStringLiteral("Get"));
    call << QString(MprisPlayers::playerInterface) << QStringLiteral("Position");
    QDBusPendingCall pending = m_connection.asyncCall(call, m_callTimeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    // A position that is not a number gives nothing, since 0 would read as the start of the track.
    bool ok = false;
    const qint64 position = unwrap(reply.arguments().constFirst()).toLongLong(&ok);
    if (!ok)
        co_return std::nullopt;
    co_return position;
}

} // namespace quillet
