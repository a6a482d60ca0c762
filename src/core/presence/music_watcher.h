#pragma once

// moc need not read these, and cannot parse the standard headers they pull in.
#ifndef Q_MOC_RUN
#include "artwork_fetching.h"
#include "core/model/music_source.h"
#include "core/protocol/now_playing.h"
#include "core/support/async_stream.h"
#include "core/support/date.h"
#include "core/support/sleeping.h"
#include "core/support/task_handle.h"
#include "player_notifications.h"
#include "script_runner.h"
#endif

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

// Keeps track of what this computer is playing and publishes it: the current
// track (with cover art when found), or nothing when nothing is to be shared.
// It wakes on the players' change announcements, waits a short settling time,
// asks every running player, prefers a playing track to a paused one and
// Spotify to the other player, and adds cover art from its cache or a lookup.
// Lives on the main thread.
class MusicWatcher : public QObject {
    Q_OBJECT
public:
    using Now = std::function<Date()>;
    using IsPlayerRunning = std::function<bool(MusicSource)>;

    // Without `isPlayerRunning` a player runs when an MPRIS player serving it
    // is on the session bus; without `notifications` the MPRIS players'
    // announcements on the session bus are used. `sleeper` must outlive the
    // watcher.
    MusicWatcher(std::shared_ptr<ScriptRunner> scriptRunner, std::shared_ptr<ArtworkFetching> artworkFetcher,
                 double debounceSeconds, Sleeping &sleeper, Now now = {},
                 IsPlayerRunning isPlayerRunning = {},
                 std::shared_ptr<PlayerNotifications> notifications = {}, QObject *parent = nullptr);
    ~MusicWatcher() override;

    // What the watcher publishes; unbounded, read by one consumer.
    AsyncStream<std::optional<NowPlaying>> updates() const { return m_updates; }
    // The value most recently published.
    const std::optional<NowPlaying> &current() const { return m_current; }
    bool isRunning() const { return m_isRunning; }
    quint64 generation() const { return m_generation; }
    TaskHandle<> debounceTask() const { return m_debounceTask; }

    // Begins observing and refreshes once right away; nothing while running.
    void start();
    // Ends observing and the pending settling wait; a refresh under way
    // publishes nothing more. The stream stays open.
    void stop();
    // stop(), then ends the stream.
    void shutdown();

    // Restarts the settling wait; after it, one refresh.
    void scheduleRefresh();
    // Asks the players and publishes (only while running). `token` ends a
    // cover-art transfer early.
    QCoro::Task<> refresh(CancellationToken token = {});

    std::optional<QUrl> cachedArtwork(const QString &trackKey) const;
    void clearArtworkCache();

private:
    static QCoro::Task<> runRefresh(QPointer<MusicWatcher> self, CancellationToken token);
    bool mayPublish(quint64 runEpoch) const { return m_isRunning && runEpoch == m_runEpoch; }
    void publish(std::optional<NowPlaying> value);

    AsyncStream<std::optional<NowPlaying>> m_updates;
    std::shared_ptr<ScriptRunner> m_scriptRunner;
    std::shared_ptr<ArtworkFetching> m_artworkFetcher;
    Sleeping *m_sleeper;
    double m_debounceSeconds;
    Now m_now;
    IsPlayerRunning m_isPlayerRunning;
    std::shared_ptr<PlayerNotifications> m_notifications;
    std::vector<PlayerObservation> m_observers;
    TaskHandle<> m_debounceTask;
    bool m_isRunning = false;
    // Counts stop() calls, so a refresh begun before a stop never publishes
    // after it, even when the watcher has been started again meanwhile.
    quint64 m_runEpoch = 0;
    QHash<QString, QUrl> m_artworkCache;
    QSet<QString> m_artworkMisses;
    quint64 m_generation = 0;
    std::optional<NowPlaying> m_current;
};

} // namespace quillet
