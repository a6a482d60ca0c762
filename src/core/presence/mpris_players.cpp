/*
 * Sorts bus names into music sources by their text alone; the bus is asked only for its list of
 * registered names. Both busNames overloads and isRunning rely on sourceOf, so a name it rejects
 * counts nowhere. Nothing is cached: each query makes a fresh blocking call.
 */
#include "mpris_players.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <algorithm>

namespace quillet::MprisPlayers {

namespace {

// The dot keeps longer names from matching: for `playerctld`, `playerctld.x` matches but
// `playerctldx` does not.
bool isNamed(QStringView player, QStringView name)
{
    return player == name || (player.startsWith(name) && player.mid(name.size()).startsWith(u'.'));
}

} // namespace

bool isProxy(const QString &busName)
{
    return busName.startsWith(namePrefix) &&
           isNamed(QStringView(busName).mid(namePrefix.size()), u"playerctld");
}

std::optional<MusicSource> sourceOf(const QString &busName)
{
    if (!busName.startsWith(namePrefix) || busName.size() == namePrefix.size() || isProxy(busName))
        return std::nullopt;
    const QStringView player = QStringView(busName).mid(namePrefix.size());
    if (player == u"spotify" || player.startsWith(u"spotify."))
        return MusicSource::spotify;
    return MusicSource::appleMusic;
}

QStringList busNames(const QDBusConnection &connection)
{
    QStringList names;
    // A lost connection and a failed reply both give an empty list, which isRunning reports as no
    // player.
    if (!connection.isConnected() || !connection.interface())
        return names;
    const QDBusReply<QStringList> reply = connection.interface()->registeredServiceNames();
    if (!reply.isValid())
        return names;
    for (const QString &name : reply.value())
        if (sourceOf(name))
            names.append(name);
    std::sort(names.begin(), names.end());
    return names;
}

QStringList busNames(MusicSource source, const QDBusConnection &connection)
{
    QStringList names = busNames(connection);
    names.removeIf([source](const QString &name) { return sourceOf(name) != source; });
    return names;
}

bool isRunning(MusicSource source, const QDBusConnection &connection)
{
    return !busNames(source, connection).isEmpty();
}

} // namespace quillet::MprisPlayers
