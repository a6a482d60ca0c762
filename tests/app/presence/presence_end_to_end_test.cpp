/*
 * Runs one AppModel with its real music and location feeds and checks what reaches a loopback room
 * as presence. A stub player on a private D-Bus supplies the track, Qt's NMEA plugin replays a
 * position log, and the place name comes over HTTP from the room's own server. The feeds run in
 * real time but the model's timers run on a ManualSleeper, so the test alternates short waits with
 * small clock steps. It first waits for a message holding both track and place, then closes the
 * window and waits for the place to go.
 */
#include "app/model/app_model.h"
#include "core/presence/artwork_fetching.h"
#include "core/presence/http_place_namer.h"
#include "core/presence/positioning_location_source.h"

#include "../model/app_device.h"
#include "presence_fakes.h"
#include "support/private_bus.h"
#include "support/stub_mpris_player.h"

#include <QDeadlineTimer>
#include <QGeoPositionInfoSource>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// The room registers this token and the device stores the same one; the connection depends on the
// two matching.
const QString tokenA = QStringLiteral("pl1.couple-1.a.s3cretalpha");

// Answers at once with no picture, so the track is published without any artwork lookup on the
// network.
class NoArtwork final : public ArtworkFetching {
public:
    QCoro::Task<std::optional<QUrl>> artworkURL(ArtworkQuery, CancellationToken) override
    {
        co_return std::nullopt;
    }
};

} // namespace

// A running model fed by a real player on the bus and a position log: the
// room hears what plays and where, as one idle presence message.
TEST(PresenceEndToEnd, TheRoomHearsThePlayerAndThePlace)
{
    QUILLET_SKIP_UNLESS(PrivateBus::available() && StubMprisPlayer::available(),
                        "needs dbus-daemon and /usr/bin/python3 with python3-dbus");
    // The plugin is found at run time, so a machine can build this test and still be unable to
    // read the log.
    QUILLET_SKIP_UNLESS(QGeoPositionInfoSource::availableSources().contains(QStringLiteral("nmea")),
                        "the Qt NMEA positioning plugin is not installed");
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    StubMprisPlayer player(QStringLiteral("vlc"), bus.address(), bus.connection());
    ASSERT_TRUE(player.start());
    // MPRIS counts in microseconds: the length 215500000 is 215.5 s and the position 12000000 is
    // 12 s. The track is set before the model launches, so the watcher meets a player that is
    // already playing.
    ASSERT_TRUE(player.send(QJsonObject{
        {QStringLiteral("metadata"),
         QJsonObject{{QStringLiteral("xesam:title"), QStringLiteral("Undertow")},
                     {QStringLiteral("xesam:artist"), QJsonArray{QStringLiteral("Ada")}},
                     {QStringLiteral("mpris:trackid"), QStringLiteral("/org/mpris/MediaPlayer2/Track/1")},
                     {QStringLiteral("mpris:length"), 215500000}}},
        {QStringLiteral("status"), QStringLiteral("Playing")},
        {QStringLiteral("position"), 12000000}}));

    LoopbackRoom room;
    room.addDevice(tokenA);
    ASSERT_TRUE(room.start());
    // Installed before the launch, so the answer is ready whenever the namer first asks.
    room.http().setRoute("GET", QStringLiteral("/reverse"), [](const auto &) {
        return LoopbackHttpServer::Response::json(
            R"({"address":{"road":"Broadwick Street","suburb":"Soho","city":"London","country":"UK"}})");
    });
    QNetworkAccessManager network;
    auto sleeper = std::make_shared<ManualSleeper>(Date{1710504000});
    AppDevice device(room, sleeper, network, QStringLiteral("end-to-end"));
    FakeLocation location;
    // Permission is granted up front, so opening the window can begin sharing without a prompt to
    // answer.
    location.authorization->current = LocationAuthorization::Status::authorizedAlways;
    device.adjust = [&](AppEnvironment &env) {
        env.sessionBus = bus.connection();
        env.artworkFetcher = std::make_shared<NoArtwork>();
        // Only the permission comes from the fake; the source and the namer set below are the real
        // classes.
        env.location.authorization = location.authorization;
        env.location.makeSource = [] {
            const QString log = QStringLiteral(QUILLET_TEST_DATA_DIR "/evening.nmea");
            return std::make_shared<PositioningLocationSource>(
                QStringLiteral("nmea"),
                QVariantMap{{QStringLiteral("nmea.source"), QUrl::fromLocalFile(log).toString()}});
        };
        // The base address is the room's server, so lookups reach the /reverse route above and no
        // public service.
        env.location.makeNamer = [&]() -> std::shared_ptr<PlaceNaming> {
            return std::make_shared<HttpPlaceNamer>(network, *sleeper, *sleeper, room.http().url());
        };
        // Answers after one second of the manual clock, so the weather arrives only as the loops
        // below advance it.
        env.makeWeatherFetcher = [&](CoupleEndpoints, QString) {
            return std::make_shared<SlowWeather>(*sleeper, 1, Weather{});
        };
    };
    device.storeToken(tokenA);
    AppModel &model = device.launch();
    ASSERT_TRUE(device.connected());

    // Both switches are needed: a first run shares no music, and the place is shared while my
    // window is open.
    model.permissions().setSharesMusic(true);
    model.openMyWindow();
    EXPECT_EQ(model.presence().locationSharing, LocationSharing::sharing);

    // The feeds (the player on the bus, the positions read from the log,
    // the namer) answer in real time, the model's timers on its clock: the
    // clock moves a tenth of a second for every 30 ms the feeds are given,
    // until the room hears.
    const auto heard = [&] {
        for (const auto &frame : room.framesOfType(QStringLiteral("presence"), true)) {
            const QJsonObject sent = QJsonDocument::fromJson(frame.text.toUtf8()).object();
            if (sent.value("nowPlaying").isObject() && sent.value("here").isObject())
                return std::optional(sent);
        }
        return std::optional<QJsonObject>();
    };
    // The limit is real time. With 30 ms a round, 20 s allows at most about 667 rounds, or some 67
    // s on the manual clock.
    const QDeadlineTimer deadline(20000);
    while (!runUntil([&] { return bool(heard()); }, 30) && !deadline.hasExpired())
        sleeper->advance(0.1);
    // Searches again because the loop kept only the yes or no, and it may have ended by running
    // out of time.
    const auto sent = heard();
    ASSERT_TRUE(sent) << "no presence with both feeds";
    EXPECT_EQ(sent->value("activity").toString(), QStringLiteral("idle"));
    EXPECT_EQ(sent->value("nowPlaying").toObject().value("title").toString(), QStringLiteral("Undertow"));
    EXPECT_FALSE(sent->value("here").toObject().value("label").toString().isEmpty());
    EXPECT_FALSE(room.http().requests(QStringLiteral("/reverse")).isEmpty()) << "the spot was named";
    // Accepts 51.48 to 51.52, which leaves room for the coordinates to be rounded before they are
    // sent.
    EXPECT_NEAR(sent->value("here").toObject().value("lat").toDouble(), 51.50, 0.02);

    // Closing my window: the room hears that the place is gone.
    model.closeMyWindow();
    EXPECT_EQ(model.presence().locationSharing, LocationSharing::closed);
    const QDeadlineTimer closing(5000);
    // Only the newest frame counts, since older ones still hold the place. A missing key is
    // undefined in Qt's JSON, not null, so "here" must be sent as an explicit null. The track must
    // remain, because closing the window ends only the place. Calling back() needs a frame, which
    // the ASSERT on sent has guaranteed.
    const auto placeGone = [&] {
        const auto frames = room.framesOfType(QStringLiteral("presence"), true);
        const QJsonObject last = QJsonDocument::fromJson(frames.back().text.toUtf8()).object();
        return last.value("here").isNull() && last.value("nowPlaying").isObject();
    };
    // The same alternation as above: the closing message also waits for a timer on the manual
    // clock.
    while (!runUntil(placeGone, 30) && !closing.hasExpired())
        sleeper->advance(0.1);
    EXPECT_TRUE(placeGone());
    device.quit();
}
