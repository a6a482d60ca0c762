#pragma once

#include "core/model/music_source.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillet {

// Which MPRIS players stand for which music source: Spotify's own MPRIS name
// (org.mpris.MediaPlayer2.spotify, with or without an instance suffix) serves
// `spotify`; every other MPRIS player serves `appleMusic`, except playerctld,
// a proxy that mirrors whichever player was active last: that player is on the
// bus in its own right, so the mirror would count it twice (and as the wrong
// source when it mirrors Spotify).
namespace MprisPlayers {

inline constexpr QLatin1StringView namePrefix{"org.mpris.MediaPlayer2."};
inline constexpr QLatin1StringView objectPath{"/org/mpris/MediaPlayer2"};
inline constexpr QLatin1StringView playerInterface{"org.mpris.MediaPlayer2.Player"};

// The source an MPRIS bus name serves, or nothing for a name that is not an
// MPRIS player of its own (a proxy included).
std::optional<MusicSource> sourceOf(const QString &busName);
// Whether the name is an MPRIS proxy that mirrors other players (playerctld).
bool isProxy(const QString &busName);

// The MPRIS players now on the bus, in name order.
QStringList busNames(const QDBusConnection &connection);
// The players among `busNames(connection)` that serve `source`.
QStringList busNames(MusicSource source, const QDBusConnection &connection);

// Whether some player serving `source` is on the bus.
bool isRunning(MusicSource source, const QDBusConnection &connection = QDBusConnection::sessionBus());

} // namespace MprisPlayers
} // namespace quillet
