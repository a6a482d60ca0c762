/*
 * Drives a MusicWatcher through its refreshes, with fakes in place of the player scripts, the
 * cover lookup, the player notifications and the clock. A test sets what each player answers,
 * starts the watcher or fires a notification, then reads what was published. Coroutines move on in
 * pump(), time moves through the ManualSleeper, and held scripts or lookups wait until their gate
 * is fired. published() takes values out of the stream, so a call shows only what came since the
 * one before.
 */
#include "core/presence/music_scripts.h"
#include "core/presence/music_watcher.h"
#include "core/support/manual_sleeper.h"
#include "core/support/wakeup.h"

#include "support/event_loop.h"
#include "support/task_runner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

using namespace quillet;

namespace {

using Gate = std::shared_ptr<detail::Wakeup>;

// The seven entries stand in a fixed order. Without a key the title supplies one, so "Undertow"
// gets "Undertow-key", the key the cover tests pass to cachedArtwork().
ScriptValue playerAnswer(const char *state, const char *title, const char *key = nullptr)
{
    const QString t = QString::fromUtf8(title);
    return ScriptValue::list({ScriptValue::string(QString::fromUtf8(state)), ScriptValue::string(t),
                              ScriptValue::string(QStringLiteral("Ada")),
                              ScriptValue::string(QStringLiteral("Tides")),
                              ScriptValue::string(key ? QString::fromUtf8(key) : t + QStringLiteral("-key")),
                              ScriptValue::number(200000), ScriptValue::number(1.5)});
}

// Answers each player's script with what the test set, or throws; with
// `hold` on, every run waits until the test opens its gate.
class FakeScriptRunner final : public ScriptRunner {
public:
    std::map<MusicSource, std::optional<ScriptValue>> answers; // nothing: the run throws
    bool hold = false;
    // One gate for each held run, in the order the runs began, so gates[1] belongs to the second.
    std::vector<Gate> gates;
    std::map<MusicSource, int> runs;

    QCoro::Task<ScriptValue> run(QString source) override
    {
        const MusicSource player =
            source == MusicScripts::spotify ? MusicSource::spotify : MusicSource::appleMusic;
        ++runs[player];
        // The copy matters for held runs: a test can change the answer while a run waits, and that
        // run still returns the old one. A player with no entry gets an empty optional here and so
        // throws.
        const std::optional<ScriptValue> answer = answers[player]; // as it stands when asked
        if (hold) {
            Gate gate = detail::Wakeup::create();
            gates.push_back(gate);
            co_await gate->wait();
        }
        if (!answer)
            throw std::runtime_error("the player did not answer");
        co_return *answer;
    }
};

// Answers every lookup with `result` (or throws when `fails`); with `hold`
// on, a lookup waits for its gate and ends with CancellationError when its
// token is cancelled first.
class FakeArtworkFetcher final : public ArtworkFetching {
public:
    std::optional<QUrl> result;
    bool fails = false;
    bool hold = false;
    std::vector<Gate> gates;
    // Runs parallel to gates: each held lookup has one entry, empty until release() fills it, and
    // returns that entry instead of `result`.
    std::vector<std::optional<QUrl>> heldResults;
    std::vector<ArtworkQuery> queries;

    QCoro::Task<std::optional<QUrl>> artworkURL(ArtworkQuery query, CancellationToken token) override
    {
        queries.push_back(query);
        std::optional<QUrl> answer = result;
        if (hold) {
            Gate gate = detail::Wakeup::create();
            gates.push_back(gate);
            // An index stays good across the wait, whereas a reference into heldResults could
            // dangle once a later lookup makes the vector grow.
            const std::size_t index = gates.size() - 1;
            heldResults.emplace_back();
            // Cancelling and releasing both fire the same gate, so the check after the wait tells
            // them apart. The registration is kept in a local so that it stays in place during the
            // wait.
            auto registration = token.onCancel([gate] { gate->fire(); });
            co_await gate->wait();
            token.throwIfCancelled();
            answer = heldResults[index];
        }
        if (fails)
            throw std::runtime_error("no cover service");
        co_return answer;
    }

    // The answer goes in before the gate fires, so the lookup finds it whenever it resumes. An
    // empty url stands for a lookup that found no cover.
    void release(std::size_t index, std::optional<QUrl> url)
    {
        heldResults[index] = std::move(url);
        gates[index]->fire();
    }
};

// Each observation carries a callback that erases its own handler, which is how stop() can bring
// observerCount() back to zero. The callback holds a plain pointer to this object, so the fake has
// to outlive the observations.
class FakePlayerNotifications final : public PlayerNotifications {
public:
    PlayerObservation observe(MusicSource player, std::function<void()> handler) override
    {
        const int id = ++m_next;
        m_handlers[id] = {player, std::move(handler)};
        return PlayerObservation([this, id] { m_handlers.erase(id); });
    }
    void fire(MusicSource player)
    {
        // Loops over a copy, because a handler may add or drop observations and so change the map
        // during the loop.
        for (const auto &[id, entry] : std::map(m_handlers))
            if (entry.first == player)
                entry.second();
    }
    int observerCount() const { return static_cast<int>(m_handlers.size()); }

private:
    int m_next = 0;
    std::map<int, std::pair<MusicSource, std::function<void()>>> m_handlers;
};

class MusicWatcherTest : public ::testing::Test {
protected:
    // The clock starts at 1000, and 0.3 is the quiet time between a notification and its refresh.
    // The lambdas read sleeper and running when called, so a test can change the set of running
    // players after construction.
    MusicWatcherTest()
        : runner(std::make_shared<FakeScriptRunner>()), fetcher(std::make_shared<FakeArtworkFetcher>()),
          notifications(std::make_shared<FakePlayerNotifications>()), sleeper(Date{1000}),
          watcher(
              runner, fetcher, 0.3, sleeper, [this] { return sleeper.now(); },
              [this](MusicSource player) { return running.count(player) > 0; }, notifications)
    {
    }

    // Lets every task that can move on do so, without moving the clock.
    void pump()
    {
        // A resumed task can queue work for the event loop or for another task, so a single round
        // could stop partway.
        for (int i = 0; i < 4; ++i) {
            sleeper.advance(0);
            QCoreApplication::processEvents();
        }
    }

    // Drains the stream after a pump. In the returned values an empty optional means that nothing
    // is playing; the outer optional of next(), which is empty at the end of the stream, is taken
    // off here.
    std::vector<std::optional<NowPlaying>> published()
    {
        pump();
        std::vector<std::optional<NowPlaying>> values;
        auto stream = watcher.updates();
        while (stream.bufferedCount() > 0) {
            auto next = quillet::test::runTask([stream](CancellationToken) { return stream.next(); });
            values.push_back(*next.resultNow());
        }
        return values;
    }

    // The first pump lets the watcher begin its 0.3 wait before the clock moves. Without it the
    // clock would jump first, and the wait would end 0.3 after that, leaving no refresh to see.
    void notifyAndSettle(MusicSource player = MusicSource::spotify)
    {
        notifications->fire(player);
        pump();
        sleeper.advance(0.3);
        pump();
    }

    std::shared_ptr<FakeScriptRunner> runner;
    std::shared_ptr<FakeArtworkFetcher> fetcher;
    std::shared_ptr<FakePlayerNotifications> notifications;
    ManualSleeper sleeper;
    std::set<MusicSource> running{MusicSource::spotify, MusicSource::appleMusic};
    // Declared last, so it is built after the members its arguments and lambdas use, and destroyed
    // before them.
    MusicWatcher watcher;
};

const QUrl coverA(QStringLiteral("https://i.example/a.jpg"));
const QUrl coverB(QStringLiteral("https://i.example/b.jpg"));

} // namespace

// One watcher serves all the cases. No cover is set, so lookups find nothing, and the first value
// of a case carries the choice of player.
TEST_F(MusicWatcherTest, ChoosesPlayingOverPausedAndSpotifyFirst)
{
    const std::set<MusicSource> both{MusicSource::spotify, MusicSource::appleMusic};
    const std::set<MusicSource> spotifyOnly{MusicSource::spotify};
    const std::set<MusicSource> otherOnly{MusicSource::appleMusic};
    struct Case {
        const char *name;
        std::optional<ScriptValue> spotify; // nothing: the script fails
        std::optional<ScriptValue> apple;
        std::set<MusicSource> running;
        std::optional<MusicSource> expectedSource;
        bool expectedPlaying;
    };
    const auto stoppedAnswer = ScriptValue::list({ScriptValue::string(QStringLiteral("stopped"))});
    const Case cases[] = {
        {"both playing", playerAnswer("playing", "S"), playerAnswer("playing", "A"), both,
         MusicSource::spotify, true},
        {"spotify paused", playerAnswer("paused", "S"), playerAnswer("playing", "A"), both,
         MusicSource::appleMusic, true},
        {"both paused", playerAnswer("paused", "S"), playerAnswer("paused", "A"), both, MusicSource::spotify,
         false},
        {"spotify stopped, other not running", stoppedAnswer, playerAnswer("playing", "A"), spotifyOnly,
         std::nullopt, false},
        {"spotify fails", std::nullopt, playerAnswer("playing", "A"), both, MusicSource::appleMusic, true},
        {"spotify not running", playerAnswer("playing", "S"), playerAnswer("paused", "A"), otherOnly,
         MusicSource::appleMusic, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runner->answers[MusicSource::spotify] = c.spotify;
        runner->answers[MusicSource::appleMusic] = c.apple;
        running = c.running;
        // The run counts add up over the cases, so each case compares against its own starting
        // count.
        const int spotifyRunsBefore = runner->runs[MusicSource::spotify];

        watcher.start();
        const auto values = published();
        watcher.stop();
        ASSERT_FALSE(values.empty());
        const std::optional<NowPlaying> first = values.front();
        EXPECT_EQ(first.has_value(), c.expectedSource.has_value());
        if (first && c.expectedSource) {
            EXPECT_EQ(first->source, *c.expectedSource);
            EXPECT_EQ(first->isPlaying, c.expectedPlaying);
        }
        // A player that is not running is never addressed.
        EXPECT_EQ(runner->runs[MusicSource::spotify] > spotifyRunsBefore,
                  c.running.count(MusicSource::spotify) > 0);
        published(); // the stop's leftovers, if any
    }
}

// A new track is shown without waiting for its cover: the first value comes from the script alone,
// and the second repeats it with the URL added.
TEST_F(MusicWatcherTest, NewTrackIsPublishedThenAgainWithItsCover)
{
    runner->answers[MusicSource::spotify] = playerAnswer("playing", "Undertow");
    runner->answers[MusicSource::appleMusic] = std::nullopt;
    fetcher->result = coverA;

    watcher.start();
    auto values = published();
    ASSERT_EQ(values.size(), 2u);
    ASSERT_TRUE(values[0] && values[1]);
    EXPECT_EQ(values[0]->artworkURL, std::nullopt);
    EXPECT_EQ(values[1]->artworkURL, coverA);
    NowPlaying withoutCover = *values[1];
    withoutCover.artworkURL.reset();
    EXPECT_EQ(*values[0], withoutCover); // same sample, same sampledAt
    // Still the starting time, as start() refreshes without the 0.3 wait.
    EXPECT_EQ(values[0]->sampledAt, Date{1000});
    EXPECT_EQ(fetcher->queries.size(), 1u);
    EXPECT_EQ(watcher.cachedArtwork(QStringLiteral("Undertow-key")), coverA);

    // The cover is cached: the next refresh publishes once, with it.
    notifyAndSettle();
    values = published();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->artworkURL, coverA);
    EXPECT_EQ(fetcher->queries.size(), 1u);
    EXPECT_EQ(watcher.current(), values[0]);
}

// An empty result and an exception are both kept as a miss, so two refreshes of the same track
// make one query. After the clear the count goes to 2 and the cover arrives as a second value.
TEST_F(MusicWatcherTest, AMissIsRememberedUntilTheCacheIsCleared)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "lookup fails" : "lookup finds nothing");
        // The pass before left coverB under the same key, which would keep this pass from looking
        // anything up.
        watcher.clearArtworkCache();
        fetcher->queries.clear();
        fetcher->result.reset();
        fetcher->fails = fails;
        runner->answers[MusicSource::spotify] = playerAnswer("playing", "Undertow");
        runner->answers[MusicSource::appleMusic] = std::nullopt;

        watcher.start();
        EXPECT_EQ(published().size(), 1u);
        notifyAndSettle();
        auto values = published();
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0]->artworkURL, std::nullopt);
        EXPECT_EQ(fetcher->queries.size(), 1u);

        watcher.clearArtworkCache();
        fetcher->fails = false;
        fetcher->result = coverB;
        notifyAndSettle();
        values = published();
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[1]->artworkURL, coverB);
        EXPECT_EQ(fetcher->queries.size(), 2u);
        watcher.stop();
        published();
    }
}

// Each notification restarts the 0.3 wait. They come at 0, 0.1, 0.2, 0.3 and 0.4 after the first,
// so at 0.69 nothing has run and at 0.7 the single refresh does. A wait counted from the first
// would have ended at 0.3.
TEST_F(MusicWatcherTest, ABurstOfNotificationsRefreshesOnceAfterTheLast)
{
    runner->answers[MusicSource::spotify] = playerAnswer("paused", "Undertow");
    running = {MusicSource::spotify};
    fetcher->result = coverA;
    watcher.start();
    published();
    const int runsBefore = runner->runs[MusicSource::spotify];

    for (int i = 0; i < 5; ++i) {
        notifications->fire(MusicSource::spotify);
        pump();
        if (i < 4)
            sleeper.advance(0.1);
    }
    sleeper.advance(0.29);
    pump();
    EXPECT_EQ(runner->runs[MusicSource::spotify], runsBefore);
    sleeper.advance(0.01);
    pump();
    EXPECT_EQ(runner->runs[MusicSource::spotify], runsBefore + 1);
    sleeper.advance(5);
    pump();
    EXPECT_EQ(runner->runs[MusicSource::spotify], runsBefore + 1);
}

// Gate 0 holds the refresh from start() with "Old", gate 1 the later one with "New". They are
// answered in reverse, so the older result arrives last and has to be dropped. The two values left
// are "New" without and then with its cover.
TEST_F(MusicWatcherTest, OnlyTheNewestOfOverlappingRefreshesPublishes)
{
    running = {MusicSource::spotify};
    runner->hold = true;
    runner->answers[MusicSource::spotify] = playerAnswer("playing", "Old");
    fetcher->result = coverA;
    watcher.start();
    pump();
    ASSERT_EQ(runner->gates.size(), 1u);

    runner->answers[MusicSource::spotify] = playerAnswer("playing", "New");
    notifyAndSettle();
    ASSERT_EQ(runner->gates.size(), 2u);

    runner->gates[1]->fire(); // the newer refresh's script answers first
    auto values = published();
    runner->gates[0]->fire();
    const auto late = published();
    values.insert(values.end(), late.begin(), late.end());
    ASSERT_EQ(values.size(), 2u);
    for (const auto &value : values)
        EXPECT_EQ(value->title, QStringLiteral("New"));
    EXPECT_EQ(watcher.current()->title, QStringLiteral("New"));
}

// While the first lookup is open nothing is cached, so the second refresh queries the same key
// again. The two covers differ to show which lookup supplied the result.
TEST_F(MusicWatcherTest, ASupersededLookupIsNeitherPublishedNorCached)
{
    running = {MusicSource::spotify};
    runner->answers[MusicSource::spotify] = playerAnswer("playing", "Undertow");
    fetcher->hold = true;
    watcher.start();
    EXPECT_EQ(published().size(), 1u);
    ASSERT_EQ(fetcher->gates.size(), 1u);

    notifyAndSettle(); // a newer refresh of the same track looks up again
    EXPECT_EQ(published().size(), 1u);
    ASSERT_EQ(fetcher->gates.size(), 2u);

    fetcher->release(0, coverA);
    EXPECT_TRUE(published().empty());
    EXPECT_EQ(watcher.cachedArtwork(QStringLiteral("Undertow-key")), std::nullopt);

    fetcher->release(1, coverB);
    const auto values = published();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->artworkURL, coverB);
    EXPECT_EQ(watcher.cachedArtwork(QStringLiteral("Undertow-key")), coverB);
}

TEST_F(MusicWatcherTest, ALookupCutShortByANotificationIsNotAMiss)
{
    running = {MusicSource::spotify};
    // No track at first, so start() causes no lookup and gate 0 belongs to a refresh begun by a
    // notification.
    runner->answers[MusicSource::spotify] =
        ScriptValue::list({ScriptValue::string(QStringLiteral("stopped"))});
    fetcher->hold = true;
    watcher.start();
    EXPECT_EQ(published(), (std::vector<std::optional<NowPlaying>>{std::nullopt}));

    runner->answers[MusicSource::spotify] = playerAnswer("playing", "Undertow");
    notifyAndSettle();
    EXPECT_EQ(published().size(), 1u);
    ASSERT_EQ(fetcher->gates.size(), 1u);

    // The next notification cancels the settling task, and with it the transfer.
    notifications->fire(MusicSource::spotify);
    pump();
    EXPECT_TRUE(published().empty());

    sleeper.advance(0.3);
    pump();
    EXPECT_EQ(published().size(), 1u);
    ASSERT_EQ(fetcher->gates.size(), 2u); // looked up again: no miss was recorded
    fetcher->release(1, coverA);
    const auto values = published();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->artworkURL, coverA);
}

// A second start() adds neither observers nor a refresh. The observer count is 2, one per player,
// although only Spotify is running.
TEST_F(MusicWatcherTest, StartObservesOnceAndStopEndsObserving)
{
    running = {MusicSource::spotify};
    runner->answers[MusicSource::spotify] = playerAnswer("paused", "Undertow");
    fetcher->result = coverA;
    watcher.start();
    watcher.start();
    EXPECT_EQ(notifications->observerCount(), 2);
    published();
    EXPECT_EQ(runner->runs[MusicSource::spotify], 1);

    watcher.stop();
    EXPECT_EQ(notifications->observerCount(), 0);
    notifyAndSettle();
    EXPECT_TRUE(published().empty());
    EXPECT_EQ(runner->runs[MusicSource::spotify], 1);

    watcher.start(); // registers again and refreshes at once
    EXPECT_EQ(notifications->observerCount(), 2);
    // One value only, because the cover is still cached from the first start.
    EXPECT_EQ(published().size(), 1u);
    EXPECT_EQ(runner->runs[MusicSource::spotify], 2);
}

TEST_F(MusicWatcherTest, NothingIsPublishedAfterStopUntilTheNextStart)
{
    running = {MusicSource::spotify};
    runner->answers[MusicSource::spotify] = playerAnswer("playing", "Undertow");

    // Stopped while the scripts run.
    runner->hold = true;
    watcher.start();
    pump();
    watcher.stop();
    runner->gates[0]->fire();
    EXPECT_TRUE(published().empty());

    // Stopped while the cover is looked up; the cover is still kept.
    runner->hold = false;
    fetcher->hold = true;
    watcher.start();
    EXPECT_EQ(published().size(), 1u);
    watcher.stop();
    fetcher->release(0, coverA);
    EXPECT_TRUE(published().empty());

    watcher.start();
    const auto values = published();
    // Lookups are still held, so the cover in this one value can only come from the cache, which
    // was filled after the stop.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->artworkURL, coverA);
}

TEST_F(MusicWatcherTest, ShutdownEndsTheStream)
{
    running = {MusicSource::spotify};
    runner->answers[MusicSource::spotify] = playerAnswer("paused", "Undertow");
    fetcher->result = coverA;
    watcher.start();
    // Pumps without draining, so both values are still buffered when shutdown() is called and can
    // be read afterwards.
    pump();
    watcher.shutdown();
    EXPECT_EQ(published().size(), 2u);
    EXPECT_TRUE(watcher.updates().isFinished());
    watcher.start();
    notifyAndSettle();
    EXPECT_TRUE(published().empty());
    auto end =
        quillet::test::runTask([stream = watcher.updates()](CancellationToken) { return stream.next(); });
    // The outer optional is empty, which means the end of the stream. A published "nothing
    // playing" would be a filled optional that holds an empty one.
    EXPECT_EQ(end.resultNow(), std::nullopt);
}
