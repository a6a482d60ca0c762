/*
 * Tells registered handlers that a music player may have changed, by listening to D-Bus signals.
 * The first observe() subscribes, and removing the last handler unsubscribes. A signal carries its
 * sender's unique bus name rather than a well-known one, so two sets of owners, filled in
 * subscribe() and kept current by onNameOwnerChanged(), let onPropertiesChanged() tell Spotify and
 * proxies from other players. Handlers receive no data; deliver() just calls those registered for
 * the player concerned.
 */
#include "mpris_player_notifications.h"

#include "mpris_players.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QPointer>

namespace quillet {

namespace {
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

MprisPlayerNotifications::MprisPlayerNotifications(QDBusConnection connection, QObject *parent)
    : QObject(parent), m_connection(std::move(connection))
{
}

MprisPlayerNotifications::~MprisPlayerNotifications()
{
    unsubscribe();
}

PlayerObservation MprisPlayerNotifications::observe(MusicSource player, std::function<void()> handler)
{
    const quint64 id = m_nextId++;
    m_handlers.insert(id, Handler{player, std::move(handler)});
    // Does nothing when already subscribed. Without a bus connection the handler stays registered,
    // and a later observe() tries again.
    subscribe();
    // The observation may outlive this object, so its closure must not hold a bare pointer.
    QPointer<MprisPlayerNotifications> self(this);
    return PlayerObservation([self, id] {
        if (!self)
            return;
        self->m_handlers.remove(id);
        if (self->m_handlers.isEmpty())
            self->unsubscribe();
    });
}

void MprisPlayerNotifications::subscribe()
{
    if (m_subscribed || !m_connection.isConnected())
        return;
    m_subscribed = true;
    // An empty service matches every sender: any player may speak up.
    m_connection.connect(QString(), MprisPlayers::objectPath, propertiesInterface,
                         QStringLiteral("PropertiesChanged"), this, SLOT(onPropertiesChanged(QDBusMessage)));
    // Connecting comes before reading the owners: a change between the two steps is then still
    // reported instead of leaving an outdated name in the sets.
    m_connection.connect(busService, busPath, busService, QStringLiteral("NameOwnerChanged"), this,
                         SLOT(onNameOwnerChanged(QString, QString, QString)));
    // Owners from an earlier subscription may have gone while nobody was listening.
    m_spotifyOwners.clear();
    m_proxyOwners.clear();
    if (auto *bus = m_connection.interface()) {
        for (const QString &name : MprisPlayers::busNames(MusicSource::spotify, m_connection)) {
            const QDBusReply<QString> owner = bus->serviceOwner(name);
            if (owner.isValid())
                m_spotifyOwners.insert(owner.value());
        }
        const QDBusReply<QStringList> names = bus->registeredServiceNames();
        for (const QString &name : names.isValid() ? names.value() : QStringList()) {
            if (!MprisPlayers::isProxy(name))
                continue;
            const QDBusReply<QString> owner = bus->serviceOwner(name);
            if (owner.isValid())
                m_proxyOwners.insert(owner.value());
        }
    }
}

void MprisPlayerNotifications::unsubscribe()
{
    if (!m_subscribed)
        return;
    m_subscribed = false;
    // The arguments must match those given to connect(), or the subscription is not found and
    // stays in place.
    m_connection.disconnect(QString(), MprisPlayers::objectPath, propertiesInterface,
                            QStringLiteral("PropertiesChanged"), this,
                            SLOT(onPropertiesChanged(QDBusMessage)));
    m_connection.disconnect(busService, busPath, busService, QStringLiteral("NameOwnerChanged"), this,
                            SLOT(onNameOwnerChanged(QString, QString, QString)));
}

void MprisPlayerNotifications::onPropertiesChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // The first argument names the interface whose properties changed; other interfaces on the
    // same object path are ignored.
    if (arguments.isEmpty() || arguments.constFirst().toString() != MprisPlayers::playerInterface)
        return;
    if (m_proxyOwners.contains(message.service()))
        return; // the mirrored player speaks for itself
    // A sender that is neither a proxy nor a known Spotify owner is reported as appleMusic.
    deliver(m_spotifyOwners.contains(message.service()) ? MusicSource::spotify : MusicSource::appleMusic);
}

void MprisPlayerNotifications::onNameOwnerChanged(const QString &name, const QString &oldOwner,
                                                  const QString &newOwner)
{
    if (MprisPlayers::isProxy(name)) {
        // An empty new owner means the name has left the bus, an empty old one that it has just
        // appeared. A handover from ":1.20" to ":1.31" removes the first and inserts the second.
        m_proxyOwners.remove(oldOwner);
        if (!newOwner.isEmpty())
            m_proxyOwners.insert(newOwner);
        return;
    }
    const std::optional<MusicSource> player = MprisPlayers::sourceOf(name);
    if (!player)
        return;
    if (*player == MusicSource::spotify) {
        m_spotifyOwners.remove(oldOwner);
        if (!newOwner.isEmpty())
            m_spotifyOwners.insert(newOwner);
    }
    // Arrival and departure both notify, once the owner set is up to date.
    deliver(*player);
}

void MprisPlayerNotifications::deliver(MusicSource player)
{
    // A handler may drop its own registration while it runs.
    QList<std::function<void()>> calls;
    for (const Handler &handler : std::as_const(m_handlers))
        if (handler.player == player)
            calls.append(handler.call);
    // These are copies, so handlers may change m_handlers freely; one removed by an earlier
    // handler is still called in this round.
    for (const auto &call : calls)
        call();
}

} // namespace quillet
