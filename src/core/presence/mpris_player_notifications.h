#pragma once

#include "player_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

namespace quillet {

// The players' change announcements on Linux: an MPRIS player's
// PropertiesChanged on its player interface, and a player appearing on or
// leaving the bus (NameOwnerChanged). A change is delivered to the observers
// of the source that player serves (see MprisPlayers).
class MprisPlayerNotifications final : public QObject, public PlayerNotifications {
    Q_OBJECT
public:
    explicit MprisPlayerNotifications(QDBusConnection connection = QDBusConnection::sessionBus(),
                                      QObject *parent = nullptr);
    ~MprisPlayerNotifications() override;

    PlayerObservation observe(MusicSource player, std::function<void()> handler) override;

    int observerCount() const { return static_cast<int>(m_handlers.size()); }

private slots:
    void onPropertiesChanged(const QDBusMessage &message);
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    struct Handler {
        MusicSource player;
        std::function<void()> call;
    };

    void subscribe();
    void unsubscribe();
    void deliver(MusicSource player);

    QDBusConnection m_connection;
    bool m_subscribed = false;
    QHash<quint64, Handler> m_handlers;
    quint64 m_nextId = 1;
    // Unique bus names (":1.42") of the players serving Spotify: change signals
    // carry the sender's unique name only.
    QSet<QString> m_spotifyOwners;
    QSet<QString> m_proxyOwners; // playerctld's connections: its echoes are ignored
};

} // namespace quillet
