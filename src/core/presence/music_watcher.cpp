/*
 * Turns player announcements into a stream of now-playing values. An announcement starts a
 * debounced refresh, which asks the running players, picks one sample, publishes it, and publishes
 * again once missing artwork is found. m_generation marks the newest refresh and m_runEpoch
 * changes on every stop, so a refresh resuming late can tell that it is outdated. Tasks hold a
 * QPointer and check it before touching the watcher after a wait.
 */
#include "music_watcher.h"

#include "core/support/wakeup.h"
#include "mpris_player_notifications.h"
#include "mpris_players.h"
#include "music_sample_parser.h"
#include "music_scripts.h"

#include <QPointer>

namespace quillet {

MusicWatcher::MusicWatcher(std::shared_ptr<ScriptRunner> scriptRunner,
                           std::shared_ptr<ArtworkFetching> artworkFetcher, double debounceSeconds,
                           Sleeping &sleeper, Now now, IsPlayerRunning isPlayerRunning,
                           std::shared_ptr<PlayerNotifications> notifications, QObject *parent)
    : QObject(parent), m_scriptRunner(std::move(scriptRunner)), m_artworkFetcher(std::move(artworkFetcher)),
      m_sleeper(&sleeper), m_debounceSeconds(debounceSeconds),
      m_now(now ? std::move(now) : Now([] { return Date::now(); })),
      m_isPlayerRunning(isPlayerRunning ? std::move(isPlayerRunning)
                                        : IsPlayerRunning([](MusicSource player) {
                                              return MprisPlayers::isRunning(player);
                                          })),
      m_notifications(notifications ? std::move(notifications) : std::make_shared<MprisPlayerNotifications>())
{
}

MusicWatcher::~MusicWatcher()
{
    m_observers.clear();
    m_debounceTask.cancel();
}

void MusicWatcher::start()
{
    // Without this check a second start would add another pair of observers and another first
    // refresh.
    if (m_isRunning)
        return;
    m_isRunning = true;
    QPointer<MusicWatcher> self(this);
    for (const MusicSource player : {MusicSource::spotify, MusicSource::appleMusic}) {
        m_observers.push_back(m_notifications->observe(player, [self] {
            // Posting moves the work out of the notification's delivery. The pointer is checked
            // when the posted call runs, as the watcher may be gone by then.
            postToEventLoop([self] {
                if (self)
                    self->scheduleRefresh();
            });
        }));
    }
    // Runs on by itself (it checks `self` after every wait); were it to fail,
    // the task kit logs it.
    [[maybe_unused]] const auto firstRefresh =
        spawn([self](CancellationToken) -> QCoro::Task<> { co_await runRefresh(self, {}); });
}

void MusicWatcher::stop()
{
    m_isRunning = false;
    // Cancelling the debounce task does not reach the first refresh or direct refresh calls; they
    // still carry the old epoch, which is handed to mayPublish before they publish.
    ++m_runEpoch;
    m_observers.clear();
    m_debounceTask.cancel();
    m_debounceTask = {};
}

void MusicWatcher::shutdown()
{
    stop();
    m_updates.finish();
}

void MusicWatcher::scheduleRefresh()
{
    // Each announcement restarts the wait: with a debounce of 0.3 s, announcements at 0.0, 0.1 and
    // 0.2 s lead to one refresh at 0.5 s.
    m_debounceTask.cancel();
    QPointer<MusicWatcher> self(this);
    Sleeping *sleeper = m_sleeper;
    const double seconds = m_debounceSeconds;
    m_debounceTask = spawn([self, sleeper, seconds](CancellationToken token) -> QCoro::Task<> {
        if (!self)
            co_return;
        try {
            co_await sleeper->sleep(seconds, token);
        } catch (const CancellationError &) {
            co_return;
        }
        // Cancellation can arrive after the sleep has ended but before the task resumes, so the
        // token is checked again.
        if (token.isCancelled() || !self)
            co_return;
        co_await runRefresh(self, token);
    });
}

QCoro::Task<> MusicWatcher::refresh(CancellationToken token)
{
    return runRefresh(QPointer<MusicWatcher>(this), token);
}

QCoro::Task<> MusicWatcher::runRefresh(QPointer<MusicWatcher> self, CancellationToken token)
{
    if (!self)
        co_return;
    const quint64 number = ++self->m_generation;
    const quint64 runEpoch = self->m_runEpoch;
    // The collaborators stay alive for this refresh even if the watcher goes.
    const std::shared_ptr<ScriptRunner> runner = self->m_scriptRunner;
    const std::shared_ptr<ArtworkFetching> fetcher = self->m_artworkFetcher;
    const IsPlayerRunning isPlayerRunning = self->m_isPlayerRunning;

    std::vector<MusicSample> kept;
    for (const MusicSource player : {MusicSource::spotify, MusicSource::appleMusic}) {
        if (!isPlayerRunning(player))
            continue;
        ScriptValue answer;
        try {
            answer = co_await runner->run(MusicScripts::source(player));
        } catch (...) {
            continue; // a player that cannot be read gives no sample this time
        }
        const std::optional<MusicSample> sample = MusicSampleParser::parse(answer, player);
        // Stopped samples are dropped here, so an empty `kept` means that nothing is playing or
        // paused.
        if (sample && sample->state != PlaybackState::stopped)
            kept.push_back(*sample);
    }
    // If refresh 4 resumes after refresh 5 has begun, m_generation is 5 and refresh 4 leaves, so a
    // slow old answer cannot replace a newer one.
    if (!self || self->m_generation != number || !self->mayPublish(runEpoch))
        co_return;

    const MusicSample *chosen = nullptr;
    for (const MusicSample &sample : kept) {
        if (sample.state == PlaybackState::playing) {
            chosen = &sample;
            break;
        }
    }
    // Nobody is playing, so the first paused player is taken; Spotify is asked first and therefore
    // wins.
    if (!chosen && !kept.empty())
        chosen = &kept.front();
    if (!chosen) {
        self->publish(std::nullopt);
        co_return;
    }

    const MusicSample sample = *chosen;
    const Date sampledAt = self->m_now();
    // This iterator is used only before the lookup is awaited, since a change to the cache during
    // the wait could invalidate it.
    const auto cached = self->m_artworkCache.constFind(sample.trackKey);
    const bool hasCached = cached != self->m_artworkCache.constEnd();
    // Goes out at once so the title need not wait for artwork. The later publish reuses sampledAt
    // because the progress was measured for that moment.
    self->publish(sample.nowPlaying(sampledAt, hasCached ? std::optional<QUrl>(*cached) : std::nullopt));
    if (hasCached || self->m_artworkMisses.contains(sample.trackKey))
        co_return;

    std::optional<QUrl> url;
    try {
        url = co_await fetcher->artworkURL(sample.artworkQuery(), token);
    } catch (const CancellationError &) {
        // A lookup cut short says nothing about the track: drop it like a
        // superseded one, so the next refresh looks again instead of
        // remembering a miss until the app restarts.
        co_return;
    } catch (...) {
        url.reset(); // a failed lookup counts as nothing found
    }
    // The epoch is left out here: after a stop the result is still remembered, and only the
    // publish below depends on mayPublish.
    if (!self || self->m_generation != number)
        co_return;
    if (!url) {
        self->m_artworkMisses.insert(sample.trackKey);
        co_return;
    }
    self->m_artworkCache.insert(sample.trackKey, *url);
    self->m_artworkMisses.remove(sample.trackKey);
    if (self->mayPublish(runEpoch))
        self->publish(sample.nowPlaying(sampledAt, url));
}

void MusicWatcher::publish(std::optional<NowPlaying> value)
{
    // The copy has to come before the move, which leaves `value` unspecified.
    m_current = value;
    m_updates.yield(std::move(value));
}

std::optional<QUrl> MusicWatcher::cachedArtwork(const QString &trackKey) const
{
    const auto it = m_artworkCache.constFind(trackKey);
    if (it == m_artworkCache.constEnd())
        return std::nullopt;
    return *it;
}

// The misses go too, so a track without artwork is looked up again on its next refresh.
void MusicWatcher::clearArtworkCache()
{
    m_artworkCache.clear();
    m_artworkMisses.clear();
}

} // namespace quillet
