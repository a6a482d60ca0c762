/*
 * Checks the way from media players on D-Bus to what the music watcher reports: bus names map to a
 * source, a script picks the player to read, and the player's properties are turned into the list
 * the script would have answered. The pure mappings are tested from tables without a bus. The
 * other tests start stub players on a private bus, change them by JSON messages and read them back
 * through the script runner and the sample parser. The last one joins runner, notifications,
 * artwork fetcher and watcher, with a loopback server answering for the cover service.
 */
#include "core/presence/http_artwork_fetcher.h"
#include "core/presence/mpris_player_notifications.h"
#include "core/presence/mpris_players.h"
#include "core/presence/mpris_script_runner.h"
#include "core/presence/music_sample_parser.h"
#include "core/presence/music_scripts.h"
#include "core/presence/music_watcher.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/sleeping.h"

#include "support/private_bus.h"
#include "support/stub_mpris_player.h"
#include "support/event_loop.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QDBusObjectPath>
#include <QJsonArray>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

using namespace quillet;
using quillet::test::LoopbackHttpServer;
using quillet::test::PrivateBus;
using quillet::test::runTask;
using quillet::test::runUntil;
using quillet::test::StubMprisPlayer;

namespace {

ScriptValue text(const char *value)
{
    return ScriptValue::string(QString::fromUtf8(value));
}

// Builds the message that sets a stub's metadata. The length is in microseconds, as MPRIS has it,
// so 215500000 is 215.5 s. Two artists are given so that the tests see them joined as "Ada, Bo".
QJsonObject track(const QString &title, const QString &trackId, qint64 lengthUs)
{
    return QJsonObject{
        {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("xesam:title"), title},
                                                 {QStringLiteral("xesam:artist"),
                                                  QJsonArray{QStringLiteral("Ada"), QStringLiteral("Bo")}},
                                                 {QStringLiteral("xesam:album"), QStringLiteral("Tides")},
                                                 {QStringLiteral("mpris:trackid"), trackId},
                                                 {QStringLiteral("mpris:length"), lengthUs}}}};
}

QJsonObject status(const char *value)
{
    return QJsonObject{{QStringLiteral("status"), QString::fromLatin1(value)}};
}

// Microseconds again, while the scripts answer with seconds: 12250000 becomes 12.25.
QJsonObject position(qint64 us)
{
    return QJsonObject{{QStringLiteral("position"), us}};
}

// The message a script run failed with, or nothing when it did not fail so.
std::optional<QString> scriptFailure(const TaskHandle<ScriptValue> &run)
{
    try {
        run.resultNow();
    } catch (const QuilletCoreError &error) {
        // A core error of another kind, like an exception of another type, ends as nullopt. The
        // caller's comparison with a message then fails without the exception leaving the helper.
        if (const auto *failed = std::get_if<QuilletCoreError::ScriptFailed>(&error.value()))
            return failed->message;
    } catch (...) {
    }
    return std::nullopt;
}

// Each test gets a bus of its own, so players running in the user's session cannot be mistaken for
// the stubs.
class MprisOnPrivateBus : public ::testing::Test {
protected:
    // Skipping and ASSERT both work by returning from the function, which a constructor does not
    // allow. After a skip the runner stays null, and the test body does not run.
    void SetUp() override
    {
        QUILLET_SKIP_UNLESS(PrivateBus::available() && StubMprisPlayer::available(),
                            "needs dbus-daemon and /usr/bin/python3 with python3-dbus");
        ASSERT_TRUE(bus.start());
        runner = std::make_shared<MprisScriptRunner>(bus.connection());
    }

    // The caller has to hold the returned pointer for as long as the player is needed. EXPECT is
    // used because ASSERT cannot return from a function that has a result.
    std::unique_ptr<StubMprisPlayer> player(const QString &name)
    {
        auto stub = std::make_unique<StubMprisPlayer>(name, bus.address(), bus.connection());
        EXPECT_TRUE(stub->start());
        return stub;
    }

    // Expects the run to be over when runTask returns, so that callers may take the result, or the
    // failure, with resultNow straight away.
    TaskHandle<ScriptValue> run(const QString &script)
    {
        auto handle = runTask([this, script](CancellationToken) { return runner->run(script); });
        EXPECT_TRUE(handle.isFinished());
        return handle;
    }

    // Sends the real script through the runner and its answer through the parser, so the two have
    // to agree on item order and units. A failed script throws from resultNow here.
    std::optional<MusicSample> sample(MusicSource source)
    {
        auto handle = run(MusicScripts::source(source));
        return MusicSampleParser::parse(handle.resultNow(), source);
    }

    // Declared before the runner so that the bus outlives it.
    PrivateBus bus;
    std::shared_ptr<MprisScriptRunner> runner;
};

} // namespace

TEST(MprisPlayers, SourceOfABusName)
{
    // The player's name has to match up to the end or up to a dot: spotify.instance1234 is
    // Spotify, but spotifyd is not. Other names under the MPRIS prefix count as the second source,
    // except playerctld and its instances. An empty rest, a foreign service and a unique name give
    // no source.
    const struct {
        const char *name;
        std::optional<MusicSource> source;
    } cases[] = {
        {"org.mpris.MediaPlayer2.spotify", MusicSource::spotify},
        {"org.mpris.MediaPlayer2.spotify.instance1234", MusicSource::spotify},
        {"org.mpris.MediaPlayer2.spotifyd", MusicSource::appleMusic},
        {"org.mpris.MediaPlayer2.vlc", MusicSource::appleMusic},
        {"org.mpris.MediaPlayer2.playerctld", std::nullopt}, // a mirror of another player
        {"org.mpris.MediaPlayer2.playerctld.instance7", std::nullopt},
        {"org.mpris.MediaPlayer2.playerctldx", MusicSource::appleMusic},
        {"org.mpris.MediaPlayer2.", std::nullopt},
        {"org.freedesktop.Notifications", std::nullopt},
        {":1.42", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MprisPlayers::sourceOf(QString::fromLatin1(c.name)), c.source);
    }
}

// A script for some other application and one that addresses none both give no source, which the
// runner later reports as a script it cannot compile.
TEST(MprisScriptRunner, RecognisesTheAddressedPlayer)
{
    EXPECT_EQ(MprisScriptRunner::addressedPlayer(MusicScripts::spotify), MusicSource::spotify);
    EXPECT_EQ(MprisScriptRunner::addressedPlayer(MusicScripts::appleMusic), MusicSource::appleMusic);
    EXPECT_EQ(MprisScriptRunner::addressedPlayer(
                  QStringLiteral("tell application id \"com.example.Other\"\nend tell")),
              std::nullopt);
    EXPECT_EQ(MprisScriptRunner::addressedPlayer(QStringLiteral("display dialog \"hi\"")), std::nullopt);
}

TEST(MprisScriptRunner, AnswersInTheShapeOfTheScripts)
{
    // The track id is an object path, the type MPRIS prescribes for it, and not a plain string.
    const QVariantMap full{
        {QStringLiteral("xesam:title"), QStringLiteral("Undertow")},
        {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Ada"), QStringLiteral("Bo")}},
        {QStringLiteral("xesam:album"), QStringLiteral("Tides")},
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC")))},
        {QStringLiteral("mpris:length"), qlonglong(215500000)},
    };
    // Without a track id, the Spotify key has to come from the last part of the URL's path, with
    // the query after the question mark cut off.
    QVariantMap byUrl = full;
    byUrl.remove(QStringLiteral("mpris:trackid"));
    byUrl.insert(QStringLiteral("xesam:url"),
                 QStringLiteral("https://open.spotify.com/track/7ouMYWpwJ422jRcDASZB7P?si=1"));
    // A path that is not Spotify's is passed on unchanged as the key.
    QVariantMap other = full;
    other.insert(QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/vlc/track/3"))));
    // Absent fields must become missing items instead of being left out, since the parser finds
    // each item by its place in the list.
    const QVariantMap sparse{{QStringLiteral("xesam:title"), QStringLiteral("Only a title")}};

    const auto list = [](std::initializer_list<ScriptValue> items) { return ScriptValue::list(items); };
    const struct {
        const char *name;
        MusicSource player;
        const char *status;
        QVariantMap metadata;
        // Nullopt means the player gave no position and becomes a missing item, whereas 0 is a
        // real position and stays a number.
        std::optional<qint64> position;
        // The duration's unit depends on the source: 215500000 microseconds become 215500 for
        // Spotify, in milliseconds, and 215.5 for the other source, in seconds. The position is in
        // seconds for both. A stopped player answers with its state alone, whatever metadata it
        // still holds.
        ScriptValue expected;
    } cases[] = {
        {"spotify playing", MusicSource::spotify, "Playing", full, 12250000,
         list({text("playing"), text("Undertow"), text("Ada, Bo"), text("Tides"),
               text("spotify:track:4uLU6hMCjMI75M1A2tKUQC"), ScriptValue::number(215500),
               ScriptValue::number(12.25)})},
        {"spotify by url", MusicSource::spotify, "Paused", byUrl, 0,
         list({text("paused"), text("Undertow"), text("Ada, Bo"), text("Tides"),
               text("spotify:track:7ouMYWpwJ422jRcDASZB7P"), ScriptValue::number(215500),
               ScriptValue::number(0)})},
        {"other player in seconds", MusicSource::appleMusic, "Playing", other, 1999900,
         list({text("playing"), text("Undertow"), text("Ada, Bo"), text("Tides"), text("/org/vlc/track/3"),
               ScriptValue::number(215.5), ScriptValue::number(1.9999)})},
        {"sparse metadata", MusicSource::appleMusic, "Playing", sparse, std::nullopt,
         list({text("playing"), text("Only a title"), ScriptValue::missing(), ScriptValue::missing(),
               ScriptValue::missing(), ScriptValue::missing(), ScriptValue::missing()})},
        {"stopped", MusicSource::spotify, "Stopped", full, 5, list({text("stopped")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MprisScriptRunner::answer(c.player, QString::fromLatin1(c.status), c.metadata, c.position),
                  c.expected);
    }
}

TEST_F(MprisOnPrivateBus, ReadsASpotifyPlayer)
{
    auto spotify = player(QStringLiteral("spotify"));
    ASSERT_TRUE(spotify->send(track(QStringLiteral("Undertow"),
                                    QStringLiteral("/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC"), 215500000)));
    ASSERT_TRUE(spotify->send(status("Playing")));
    ASSERT_TRUE(spotify->send(position(12250000)));

    EXPECT_TRUE(MprisPlayers::isRunning(MusicSource::spotify, bus.connection()));
    EXPECT_FALSE(MprisPlayers::isRunning(MusicSource::appleMusic, bus.connection()));
    const auto got = sample(MusicSource::spotify);
    ASSERT_TRUE(got);
    // The sample is in milliseconds throughout: the length arrives as 215500 already, while the
    // position of 12.25 s is multiplied up to 12250.
    EXPECT_EQ(*got,
              (MusicSample{PlaybackState::playing, QStringLiteral("Undertow"), QStringLiteral("Ada, Bo"),
                           QStringLiteral("Tides"), QStringLiteral("spotify:track:4uLU6hMCjMI75M1A2tKUQC"),
                           215500, 12250, MusicSource::spotify}));

    // The stub still has its track and position, but once it is stopped only the state is
    // answered.
    ASSERT_TRUE(spotify->send(status("Stopped")));
    EXPECT_EQ(run(MusicScripts::spotify).resultNow(), ScriptValue::list({text("stopped")}));
}

TEST_F(MprisOnPrivateBus, AnyOtherPlayerStandsInForTheSecondSourcePreferringOneThatPlays)
{
    // The paused player starts first and also sorts first by name, so choosing by either order
    // would pick the wrong one.
    auto paused = player(QStringLiteral("aaa"));
    ASSERT_TRUE(paused->send(track(QStringLiteral("Paused one"), QStringLiteral("/a/1"), 100000000)));
    ASSERT_TRUE(paused->send(status("Paused")));
    auto playing = player(QStringLiteral("zzz"));
    ASSERT_TRUE(playing->send(track(QStringLiteral("Playing one"), QStringLiteral("/z/9"), 215500000)));
    ASSERT_TRUE(playing->send(status("Playing")));
    ASSERT_TRUE(playing->send(position(3000000)));

    EXPECT_FALSE(MprisPlayers::isRunning(MusicSource::spotify, bus.connection()));
    const auto got = sample(MusicSource::appleMusic);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->title, QStringLiteral("Playing one"));
    EXPECT_EQ(got->trackKey, QStringLiteral("/z/9"));
    EXPECT_EQ(got->durationMs, 215500); // reported in seconds, as the script would
    EXPECT_EQ(got->progressMs, 3000);

    // With the playing one gone, a paused player is good enough, and the source is not reported as
    // stopped.
    playing->quit();
    const auto fallback = sample(MusicSource::appleMusic);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->state, PlaybackState::paused);
    EXPECT_EQ(fallback->title, QStringLiteral("Paused one"));
}

TEST_F(MprisOnPrivateBus, PlayerctldIsNeverTakenAsAPlayerOfItsOwn)
{
    MprisPlayerNotifications notifications(bus.connection());
    int otherCalls = 0;
    // Registered before the proxy appears, so its arrival on the bus would be counted if it were
    // taken for a player.
    auto observation = notifications.observe(MusicSource::appleMusic, [&] { ++otherCalls; });

    // The proxy alone, mirroring a Spotify that plays: no player for either source.
    auto proxy = player(QStringLiteral("playerctld"));
    ASSERT_TRUE(proxy->send(track(QStringLiteral("Mirrored"), QStringLiteral("/m/1"), 100000000)));
    ASSERT_TRUE(proxy->send(status("Playing")));
    // That no call comes can only be seen by running the event loop for a while.
    quillet::test::runToSeeNothingMoreComes(200);
    EXPECT_EQ(otherCalls, 0);
    EXPECT_FALSE(MprisPlayers::isRunning(MusicSource::appleMusic, bus.connection()));
    EXPECT_EQ(scriptFailure(run(MusicScripts::appleMusic)), QStringLiteral("The player is not running"));

    // A real player beside it is the one read.
    auto paused = player(QStringLiteral("vlc"));
    // The proxy is still playing and this player is paused. The preference for a playing one must
    // not bring the proxy back in.
    ASSERT_TRUE(paused->send(track(QStringLiteral("Own track"), QStringLiteral("/v/1"), 100000000)));
    ASSERT_TRUE(paused->send(status("Paused")));
    const auto got = sample(MusicSource::appleMusic);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->title, QStringLiteral("Own track"));
    EXPECT_EQ(got->state, PlaybackState::paused);
}

TEST_F(MprisOnPrivateBus, FailuresAreScriptFailures)
{
    // The script is a known one, but nothing on the bus answers to its source.
    EXPECT_EQ(scriptFailure(run(MusicScripts::spotify)), QStringLiteral("The player is not running"));
    // This script addresses no known player, so it fails with a message of its own, whether or not
    // a player is running.
    EXPECT_EQ(scriptFailure(run(QStringLiteral("return 1"))), QStringLiteral("Could not compile the script"));

    auto busy = player(QStringLiteral("spotify"));
    // Makes the stub answer the property read with an error, whose text has to come through as the
    // script's failure message.
    ASSERT_TRUE(busy->send(QJsonObject{{QStringLiteral("getAllFails"), true}}));
    EXPECT_EQ(scriptFailure(run(MusicScripts::spotify)), QStringLiteral("the player is busy"));
}

TEST_F(MprisOnPrivateBus, ChangesReachTheObserversOfTheirSource)
{
    MprisPlayerNotifications notifications(bus.connection());
    int spotifyCalls = 0;
    int otherCalls = 0;
    auto spotifyObservation = notifications.observe(MusicSource::spotify, [&] { ++spotifyCalls; });
    auto otherObservation = notifications.observe(MusicSource::appleMusic, [&] { ++otherCalls; });

    // Appearing on the bus is a change.
    auto spotify = player(QStringLiteral("spotify"));
    // Waits for at least one call, not an exact number, because one appearance may send more than
    // one signal.
    ASSERT_TRUE(runUntil([&] { return spotifyCalls > 0; }));
    EXPECT_EQ(otherCalls, 0);

    const int before = spotifyCalls;
    ASSERT_TRUE(spotify->send(status("Playing")));
    ASSERT_TRUE(runUntil([&] { return spotifyCalls > before; }));
    EXPECT_EQ(otherCalls, 0);

    auto other = player(QStringLiteral("vlc"));
    ASSERT_TRUE(other->send(status("Playing")));
    ASSERT_TRUE(runUntil([&] { return otherCalls >= 2; })); // appeared, then changed

    // A position update alone sends no signal, and a dropped registration hears nothing.
    otherObservation.remove();
    // Only the Spotify registration is left.
    EXPECT_EQ(notifications.observerCount(), 1);
    const int otherBefore = otherCalls;
    // Going from playing to paused is a real change, so the silence afterwards comes from the
    // removed registration.
    ASSERT_TRUE(other->send(status("Paused")));
    quillet::test::runToSeeNothingMoreComes(200);
    EXPECT_EQ(otherCalls, otherBefore);
}

TEST_F(MprisOnPrivateBus, WatcherFollowsARealPlayerWithCoverArt)
{
    LoopbackHttpServer covers;
    ASSERT_TRUE(covers.listen());
    // The request's url value looks like spotify:track:AAA, and the section from index 2 on is
    // AAA. Putting it at the end of the image address shows later which track a cover belongs to.
    // The expected addresses differ from this one in the digits before the id, so the fetcher's
    // rewriting of that part is covered too.
    covers.setRoute("GET", QStringLiteral("/oembed"), [](const LoopbackHttpServer::Request &request) {
        const QString id = request.queryValue(QStringLiteral("url")).section(QLatin1Char(':'), 2);
        return LoopbackHttpServer::Response::json(
            QStringLiteral(R"({"thumbnail_url":"https://i.example/image/ab67616d00001e02%1"})")
                .arg(id)
                .toUtf8());
    });
    // A network manager cannot be copied, so the fetcher works with this very object. It is
    // declared before the fetcher and the watcher in order to outlive both.
    QNetworkAccessManager network;
    auto fetcher = std::make_shared<HttpArtworkFetcher>(network, covers.url(), covers.url());
    // The lambda below takes its own copy of this connection handle.
    const QDBusConnection connection = bus.connection();
    // The system sleeper lets real time pass, so the checks below wait with runUntil instead of
    // advancing a clock.
    MusicWatcher watcher(
        runner, fetcher, 0.05, SystemSleeper::shared(), {},
        [connection](MusicSource player) { return MprisPlayers::isRunning(player, connection); },
        std::make_shared<MprisPlayerNotifications>(connection));

    // The player is up and playing before the start, so the first track does not depend on a
    // change signal.
    auto spotify = player(QStringLiteral("spotify"));
    ASSERT_TRUE(
        spotify->send(track(QStringLiteral("First"), QStringLiteral("/com/spotify/track/AAA"), 200000000)));
    ASSERT_TRUE(spotify->send(status("Playing")));

    watcher.start();
    // Gives an empty string while there is no track or no cover yet, so it can be polled from the
    // start.
    const auto coverOf = [&] {
        return watcher.current() && watcher.current()->artworkURL ? watcher.current()->artworkURL->toString()
                                                                  : QString();
    };
    // Waits for the cover, not the title, since the artwork needs a request of its own and may
    // come after the track.
    ASSERT_TRUE(runUntil([&] { return coverOf() == u"https://i.example/image/ab67616d0000b273AAA"; }));
    EXPECT_EQ(watcher.current()->title, QStringLiteral("First"));
    EXPECT_TRUE(watcher.current()->isPlaying);

    ASSERT_TRUE(
        spotify->send(track(QStringLiteral("Second"), QStringLiteral("/com/spotify/track/BBB"), 200000000)));
    // The address ends in BBB, so a cover left over from the first track cannot satisfy the wait.
    ASSERT_TRUE(runUntil([&] { return coverOf() == u"https://i.example/image/ab67616d0000b273BBB"; }));
    EXPECT_EQ(watcher.current()->title, QStringLiteral("Second"));

    spotify->quit();
    ASSERT_TRUE(runUntil([&] { return !watcher.current(); }));
    // Ends the watcher while the player stub, the network manager and the cover server still
    // exist.
    watcher.shutdown();
}
