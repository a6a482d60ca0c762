/*
 * Tracks whether notifications and music players can be used, by asking over the session bus
 * whether they answer. The ask methods act on a person's request and end in the matching refresh
 * method, which updates the state and signals the rows. Sharing music is a stored choice, kept
 * apart from the players' answers; music() combines the two. The coroutines watch the object
 * through a QPointer, because it can be destroyed while they wait.
 */
#include "permissions.h"

#include "core/presence/mpris_players.h"
#include "core/support/logging.h"
#include "core/support/task_handle.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>

namespace quillet {

namespace {
constexpr int busCallTimeoutMs = 2500;
}

// A stored choice wins over hasRunBefore, which only fills in when there is none. Neither the
// signal nor onMusicChange is triggered here.
Permissions::Permissions(bool hasRunBefore, std::shared_ptr<UserDefaults> defaults, QDBusConnection bus,
                         Sleeping &sleeper, QObject *parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_bus(std::move(bus)), m_sleeper(&sleeper)
{
    m_sharesMusic = m_defaults->boolValue(DefaultsKey::sharesMusic).value_or(hasRunBefore);
    // The resolved choice sticks, so a later first-run flag cannot flip it.
    m_defaults->setBool(DefaultsKey::sharesMusic, m_sharesMusic);
}

void Permissions::setSharesMusic(bool on)
{
    if (on == m_sharesMusic)
        return;
    // The value is updated and stored before anyone is told, so a listener that reads it back sees
    // the new choice.
    m_sharesMusic = on;
    m_defaults->setBool(DefaultsKey::sharesMusic, on);
    emit sharesMusicChanged();
    if (onMusicChange)
        onMusicChange(on);
}

Permissions::State Permissions::music() const
{
    if (!m_sharesMusic)
        return State::off;
    for (const State state : m_players) {
        if (state == State::denied)
            return State::denied;
    }
    // Sharing is on only while something here plays to share.
    return anyPlayerAnswers() ? State::on : State::ask;
}

bool Permissions::anyPlayerAnswers() const
{
    // m_players keeps the answer of a player that has since quit, so each one is checked again for
    // still running.
    for (auto it = m_players.cbegin(); it != m_players.cend(); ++it)
        if (it.value() == State::on && isRunning(it.key()))
            return true;
    return false;
}

QCoro::Task<> Permissions::askNotifications()
{
    const QPointer<Permissions> self(this);
    if (m_notifications == State::denied) {
        open(Pane::notifications);
        co_return;
    }
    // Nothing to grant here: the request is whether a notification server is there.
    const bool granted = co_await notificationServerAnswers(m_bus);
    qCInfo(lcApp).noquote() << QStringLiteral("notifications granted: %1")
                                   .arg(granted ? QStringLiteral("true") : QStringLiteral("false"));
    // The object may have gone during the wait, so the refresh is started only through the guarded
    // pointer. It asks the server afresh instead of reusing the answer above.
    if (self)
        co_await self->refreshNotifications();
}

QCoro::Task<> Permissions::refreshNotifications()
{
    const QPointer<Permissions> self(this);
    const bool answers = co_await notificationServerAnswers(m_bus);
    if (!self)
        co_return;
    const State state = answers ? State::on : State::ask;
    // The second half catches the first look. With no server the state stays at ask, but the
    // missing flag is still false, so answers == missing holds and the change is signalled. At the
    // next such look the flag is true and nothing is emitted.
    if (state != self->m_notifications || answers == self->m_notificationServerMissing) {
        self->m_notifications = state;
        self->m_notificationServerMissing = !answers;
        emit self->notificationsChanged();
    }
}

QCoro::Task<> Permissions::askMusic()
{
    const QPointer<Permissions> self(this);
    // Has to come first: refreshMusic() returns at once while sharing is off.
    setSharesMusic(true);
    for (const MusicSource player : playerOrder) {
        if (!self || !self->isRunning(player))
            continue;
        const State answer = co_await consent(m_bus, player);
        if (self)
            self->setPlayer(player, answer);
    }
    if (self)
        co_await self->refreshMusic();
}

QCoro::Task<> Permissions::refreshMusic()
{
    const QPointer<Permissions> self(this);
    if (!m_sharesMusic)
        co_return;
    for (const MusicSource player : playerOrder) {
        if (!self)
            co_return;
        // A player whose earlier check is still running is passed over, so checks do not pile up
        // on one that is slow to answer.
        if (!self->isRunning(player) || self->m_checking.contains(player))
            continue;
        self->m_checking.insert(player);
        // The check captures its own copy of the connection and does not touch the object, so it
        // can run on after the object is gone.
        auto check = spawn([bus = m_bus, player](CancellationToken) { return consent(bus, player); });
        auto timer = spawn([sleeper = m_sleeper](CancellationToken token) -> QCoro::Task<> {
            co_await sleeper->sleep(quietCheckTimeout, token);
        });
        // Waits for the check or for 3 seconds, whichever ends first. The check can take longer: a
        // player with two silent bus names may need 2 * 2500 ms = 5 seconds.
        co_await firstFinished(check, timer);
        timer.cancel();
        // Both may have finished by the time this resumes, so the finishing order decides: a check
        // at 5 beats a timer at 6. An answer that came after the timer is not applied.
        const bool checkWon =
            check.isFinished() && (!timer.isFinished() || check.finishOrder() < timer.finishOrder());
        if (self && checkWon) {
            try {
                self->setPlayer(player, check.resultNow());
            } catch (...) {
                // A check that failed leaves the player as it was.
            }
        }
        // The player leaves `checking` only once its check has really ended.
        auto clear = spawn([self, check, player](CancellationToken) -> QCoro::Task<> {
            // Waits in a task of its own, so the walk moves on to the next player meanwhile. Until
            // the check ends, later refreshes skip this player.
            co_await check.finished();
            if (self)
                self->m_checking.remove(player);
        });
        Q_UNUSED(clear);
    }
}

void Permissions::open(Pane pane)
{
    qCInfo(lcApp).noquote()
        << QStringLiteral("no %1 settings pane on this system; nothing opened").arg(toString(pane));
}

QString Permissions::toString(Pane pane)
{
    switch (pane) {
    case Pane::location:
        return QStringLiteral("location");
    case Pane::automation:
        return QStringLiteral("automation");
    case Pane::contacts:
        return QStringLiteral("contacts");
    case Pane::notifications:
        return QStringLiteral("notifications");
    }
    return {};
}

QString Permissions::toString(State state)
{
    switch (state) {
    case State::ask:
        return QStringLiteral("ask");
    case State::on:
        return QStringLiteral("on");
    case State::off:
        return QStringLiteral("off");
    case State::denied:
        return QStringLiteral("denied");
    }
    return {};
}

bool Permissions::isRunning(MusicSource player) const
{
    return MprisPlayers::isRunning(player, m_bus);
}

void Permissions::setPlayer(MusicSource player, State state)
{
    // One entry written notifies every time, as the rows expect.
    m_players.insert(player, state);
    emit playersChanged();
}

QCoro::Task<Permissions::State> Permissions::consent(QDBusConnection bus, MusicSource player)
{
    // The names are asked one after another and the first reply settles it. An error or a timeout
    // moves on to the next name, and a player without names gives ask.
    for (const QString &name : MprisPlayers::busNames(player, bus)) {
        QDBusMessage ping = QDBusMessage::createMethodCall(name, MprisPlayers::objectPath,
                                                           QStringLiteral("org.freedesktop.DBus.Peer"),
                                                           QStringLiteral("Ping"));
        const QDBusMessage reply = co_await bus.asyncCall(ping, busCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            co_return State::on;
    }
    co_return State::ask;
}

QCoro::Task<bool> Permissions::notificationServerAnswers(QDBusConnection bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    // An error or a timeout comes back as a message of another type, so both count as no server.
    const QDBusMessage reply = co_await bus.asyncCall(call, busCallTimeoutMs);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace quillet
