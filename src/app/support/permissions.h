#pragma once

#include "app/support/user_defaults.h"
#include "core/model/music_source.h"
#include "core/support/sleeping.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace quillet {

// What the permission rows show and ask for: whether the desktop's
// notifications can be used, whether this person shares what they play, and
// whether each running player can be read. On this system nobody grants
// these: notifications are usable when a notification server answers on the
// session bus, and a player counts as consenting when its bus name answers
// (it is never "denied"). Lives on the main thread.
class Permissions : public QObject {
    Q_OBJECT
public:
    enum class State { ask, on, off, denied };
    // The system settings panes the rows offer; none exists on this desktop.
    enum class Pane { location, automation, contacts, notifications };

    static constexpr double quietCheckTimeout = 3; // seconds
    // Every walk visits the players in this order.
    static constexpr std::array<MusicSource, 2> playerOrder{MusicSource::spotify, MusicSource::appleMusic};

    // `hasRunBefore`: whether the application ran on this computer before;
    // it decides music sharing when no choice is stored. `sleeper` must
    // outlive the object.
    Permissions(bool hasRunBefore, std::shared_ptr<UserDefaults> defaults, QDBusConnection bus,
                Sleeping &sleeper, QObject *parent = nullptr);

    State notifications() const { return m_notifications; }
    // Whether the last look found no notification server on the bus (false
    // before the first look): the row cannot be turned on then.
    bool notificationServerMissing() const { return m_notificationServerMissing; }
    bool sharesMusic() const { return m_sharesMusic; }
    // Stored, and reported through onMusicChange, when it changes.
    void setSharesMusic(bool on);
    const QHash<MusicSource, State> &players() const { return m_players; }
    // off without sharing; denied when any player is; on while a running
    // player has answered; else ask (shared, but nothing here to read).
    State music() const;
    // Whether a running player has answered its check.
    bool anyPlayerAnswers() const;
    // Music is shared but no player answers: the row cannot say "on" then.
    bool musicPlayerMissing() const { return music() == State::ask; }
    const QSet<MusicSource> &checking() const { return m_checking; }

    // Called with the new value whenever music sharing changes.
    std::function<void(bool)> onMusicChange;

    QCoro::Task<> askNotifications();
    QCoro::Task<> refreshNotifications();
    QCoro::Task<> askMusic();
    QCoro::Task<> refreshMusic();
    // Opens a settings pane; this desktop has none, so it only says so in the log.
    void open(Pane pane);

    static QString toString(Pane pane);
    static QString toString(State state);

signals:
    void notificationsChanged();
    void sharesMusicChanged();
    void playersChanged();

private:
    bool isRunning(MusicSource player) const;
    // The player's consent: on when one of its bus names answers, else ask.
    static QCoro::Task<State> consent(QDBusConnection bus, MusicSource player);
    static QCoro::Task<bool> notificationServerAnswers(QDBusConnection bus);
    void setPlayer(MusicSource player, State state);

    std::shared_ptr<UserDefaults> m_defaults;
    QDBusConnection m_bus;
    Sleeping *m_sleeper;
    State m_notifications = State::ask;
    bool m_notificationServerMissing = false;
    bool m_sharesMusic = false;
    QHash<MusicSource, State> m_players;
    QSet<MusicSource> m_checking;
};

} // namespace quillet
