/*
 * Feeds places and music switches into a running AppModel and checks when it sends presence and
 * what each message holds. Places go straight into the coordinator's onChange callback through
 * relay(), so no location source is involved. Each change starts a quiet spell of 0.25 s on the
 * ManualSleeper, and a place without recent weather also starts a fetch that takes 5 s on that
 * clock. Tests therefore relay first, let the spawned tasks reach their waits, and only then
 * advance the clock. Messages are read back from the frames the loopback room received.
 */
#include "app/model/app_model.h"
#include "core/presence/music_watcher.h"
#include "core/sync/sync_client.h"

#include "../model/app_device.h"
#include "presence_fakes.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString tokenA = QStringLiteral("pl1.couple-1.a.s3cretalpha");
constexpr double start = 1800000000;

class PresencePublishingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        room.addDevice(tokenA);
        ASSERT_TRUE(room.start());
        // Must be in place before launch(), which builds the environment this changes.
        device.adjust = [this](AppEnvironment &env) {
            env.location = location.services();
            // Hands out the same fake for each request, so its list of questions covers the whole
            // test, and keeps the authorization text for checking.
            env.makeWeatherFetcher = [this](CoupleEndpoints, QString authorization) {
                lastAuthorization = authorization;
                return weather;
            };
        };
    }

    // Returns only after the room holds one presence frame, so counts in the tests start from 1:
    // the first message a test causes is number 2. It uses EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    AppModel &connected()
    {
        device.storeToken(tokenA);
        AppModel &model = device.launch();
        EXPECT_TRUE(device.connected());
        // The welcome's immediate presence.
        EXPECT_TRUE(runUntil([&] { return presenceFrames().size() == 1; }));
        return model;
    }

    // Decodes the whole history afresh on each call, so back() is the newest message.
    std::vector<QJsonObject> presenceFrames() const
    {
        std::vector<QJsonObject> frames;
        for (const auto &frame : room.framesOfType(QStringLiteral("presence"), true))
            frames.push_back(QJsonDocument::fromJson(frame.text.toUtf8()).object());
        return frames;
    }

    // Stamped with the manual clock's current time, so places relayed without an advance between
    // them share the same times.
    Here place(double lat, double lon, const QString &label = QStringLiteral("Soho"),
               std::optional<Weather> weather = std::nullopt) const
    {
        Here here;
        here.lat = lat;
        here.lon = lon;
        here.label = label;
        here.tz = QStringLiteral("Europe/London");
        here.since = sleeper->now();
        here.sampledAt = sleeper->now();
        here.weather = weather;
        return here;
    }
    // Backdates the sample on the manual clock: weatherSampled(60) is one minute old now and ages
    // as the clock advances.
    Weather weatherSampled(double secondsAgo, double tempC = 11) const
    {
        Weather w;
        w.tempC = tempC;
        w.code = 3;
        w.sampledAt = sleeper->now().addingSeconds(-secondsAgo);
        return w;
    }
    // What the coordinator relays reaches the model's publishing.
    void relay(const std::optional<Here> &here)
    {
        // Needs a launched device, since the callback belongs to its model.
        device.model->location().onChange(here);
        // The tasks it spawned (the send's quiet spell, a weather fetch) start
        // and reach their waits on the virtual clock.
        ASSERT_TRUE(runPostedWork());
    }

    LoopbackRoom room;
    QNetworkAccessManager network;
    // Comes before device and weather, whose initializers use it; weatherSampled() reads its time
    // as well.
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{start});
    AppDevice device{room, sleeper, network, QStringLiteral("presence")};
    FakeLocation location;
    // Its 17 degrees differ from the 11 and the 4 used in places, so a test can tell a fetched
    // answer from weather that came with the place.
    std::shared_ptr<SlowWeather> weather = std::make_shared<SlowWeather>(*sleeper, 5, weatherSampled(0, 17));
    QString lastAuthorization;
};

} // namespace

TEST_F(PresencePublishingTest, ABurstBecomesOneIdleMessageWithTheLastValues)
{
    AppModel &model = connected();
    relay(place(51.51, -0.13, QStringLiteral("first")));
    sleeper->advance(0.1);
    relay(place(51.52, -0.14, QStringLiteral("second")));
    // Now 0.3 s have passed since the first place but only 0.2 s since the second. Silence here
    // shows that the second place restarted the quiet spell.
    sleeper->advance(0.2);
    runToSeeNothingMoreComes(50);
    EXPECT_EQ(presenceFrames().size(), 1u) << "nothing before a quiet 0.25 s";

    // Completes 0.25 s after the second place. The weather needs 5 s, so the message goes out
    // without waiting for it.
    sleeper->advance(0.05);
    ASSERT_TRUE(runUntil([&] { return presenceFrames().size() == 2; }));
    const QJsonObject sent = presenceFrames().back();
    EXPECT_EQ(sent.value("activity").toString(), QStringLiteral("idle"));
    EXPECT_EQ(sent.value("here").toObject().value("label").toString(), QStringLiteral("second"));
    EXPECT_TRUE(sent.value("nowPlaying").isNull());
    EXPECT_EQ(model.presence().here.value(PartnerID::a).label, QStringLiteral("second"));
    EXPECT_GE(device.desktopRefreshes, 2);

    // Sharing ends: my place goes, and the next message says so.
    relay(std::nullopt);
    sleeper->advance(0.25);
    ASSERT_TRUE(runUntil([&] { return presenceFrames().size() == 3; }));
    // The place must be sent as null, not left out: Qt reports a missing key as undefined, which
    // fails this check.
    EXPECT_TRUE(presenceFrames().back().value("here").isNull());
    EXPECT_EQ(presenceFrames().back().value("activity").toString(), QStringLiteral("idle"));
    EXPECT_FALSE(model.presence().here.contains(PartnerID::a));
}

TEST_F(PresencePublishingTest, WeatherIsFetchedOnlyPastThreeHours)
{
    connected();
    struct Case {
        const char *name;
        std::optional<double> age;
        bool fetches;
    };
    // Three hours are 3 * 3600 = 10800 s, and the limit itself still counts as recent: a fetch
    // needs an age strictly above it.
    const Case cases[] = {
        {"no weather", std::nullopt, true},
        {"exactly 10800 s old", 10800, false},
        {"10800.001 s old", 10800.001, true},
        {"fresh", 60, false},
    };
    double lat = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = weather->asked.size();
        // Moves to a new spot for each case, from 41 to 44, so no case repeats the coordinates of
        // an earlier one.
        lat += 1;
        relay(place(lat, 2, QStringLiteral("spot"),
                    c.age ? std::optional(weatherSampled(*c.age)) : std::nullopt));
        EXPECT_EQ(weather->asked.size(), before + (c.fetches ? 1 : 0));
    }
    EXPECT_EQ(lastAuthorization, QStringLiteral("Bearer ") + tokenA);
}

TEST_F(PresencePublishingTest, AnAnswerJoinsOnlyTheSpotItWasAskedFor)
{
    AppModel &model = connected();
    // Asked for a spot; a newer place at the same coordinates replaces the
    // question, and the new answer joins the newer place.
    relay(place(10, 20, QStringLiteral("old label")));
    relay(place(10, 20, QStringLiteral("new label")));
    // The same coordinates are asked about twice, because the second place also came without
    // weather and replaced the first question.
    ASSERT_EQ(weather->asked.size(), 2u);
    sleeper->advance(5);
    ASSERT_TRUE(runUntil([&] { return model.presence().here.value(PartnerID::a).weather.has_value(); }));
    const Here shown = model.presence().here.value(PartnerID::a);
    EXPECT_EQ(shown.label, QStringLiteral("new label"));
    EXPECT_EQ(shown.weather->tempC, 17);
    // The joined weather is a change of its own, so it waits out another quiet spell before it is
    // sent.
    sleeper->advance(0.25);
    ASSERT_TRUE(runUntil([&] {
        return !presenceFrames().empty() &&
               presenceFrames().back().value("here").toObject().contains("weather") &&
               !presenceFrames().back().value("here").toObject().value("weather").isNull();
    }));

    // A newer place with fresh weather of its own cancels the fetch in flight,
    // and the late answer never replaces its weather.
    relay(place(30, 40, QStringLiteral("moved")));
    ASSERT_EQ(weather->asked.size(), 3u);
    // Brings weather 10 s old at 4 degrees, so no new question is needed and the count stays at 3.
    relay(place(30, 40, QStringLiteral("moved"), weatherSampled(10, 4)));
    EXPECT_EQ(weather->asked.size(), 3u);
    // Moves to the moment when the cancelled fetch would have answered; its 17 degrees would show
    // below had it been let through.
    sleeper->advance(5);
    runToSeeNothingMoreComes(50);
    EXPECT_EQ(model.presence().here.value(PartnerID::a).weather->tempC, 4);
}

TEST_F(PresencePublishingTest, WithoutATokenPresenceStaysLocal)
{
    AppModel &model = device.launch();
    relay(place(1, 2));
    // Four times the quiet spell, so a pending message would have been sent by now.
    sleeper->advance(1);
    runToSeeNothingMoreComes(50);
    EXPECT_EQ(model.presence().here.value(PartnerID::a).lat, 1);
    EXPECT_TRUE(weather->asked.empty());
    EXPECT_TRUE(room.framesOfType(QStringLiteral("presence"), true).empty());
}

TEST_F(PresencePublishingTest, SwitchingMusicOffAndOnKeepsOneMusicTask)
{
    AppModel &model = connected();
    EXPECT_FALSE(model.musicTask()) << "a first run shares no music";
    model.permissions().setSharesMusic(true);
    // Kept to compare with later handles: equality shows that the same task was reused, not that a
    // similar one was started.
    const TaskHandle<> first = model.musicTask();
    ASSERT_TRUE(first);
    EXPECT_TRUE(model.musicWatcher().isRunning());

    model.permissions().setSharesMusic(false);
    EXPECT_FALSE(model.musicWatcher().isRunning());
    // Switching off stops the watcher but keeps the task, which is how switching on again avoids a
    // second one.
    EXPECT_EQ(model.musicTask(), first);
    ASSERT_TRUE(runPostedWork()); // the send's quiet spell has begun
    sleeper->advance(0.25);
    // The clock stood still between switching on and off, so both changes fall into one quiet
    // spell and add one message to the first.
    ASSERT_TRUE(runUntil([&] { return presenceFrames().size() == 2; }));
    EXPECT_TRUE(presenceFrames().back().value("nowPlaying").isNull());

    model.permissions().setSharesMusic(true);
    EXPECT_TRUE(model.musicWatcher().isRunning());
    EXPECT_EQ(model.musicTask(), first);
}
