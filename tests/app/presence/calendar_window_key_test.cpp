/*
 * Runs an AppModel against a loopback HTTP server to check two requests: connecting a calendar and
 * fetching a window key. The fixture fakes location, collects the addresses the app asks to open,
 * and uses a hand-driven clock, so waits for a token take no real time. A test usually sets the
 * server's answer, runs the model's task to its end, then compares the model's presence state, the
 * log and the requests the server recorded. The token has to be stored before launch, except where
 * a test is about its absence.
 */
#include "app/model/app_model.h"
#include "core/support/manual_sleeper.h"

#include "../model/app_device.h"
#include "presence_fakes.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using Response = LoopbackHttpServer::Response;

namespace {

const QString tokenA = QStringLiteral("pl1.couple-1.a.s3cretalpha");
const QString connectPath = QStringLiteral("/couples/couple-1/calendar/connect");
const QString keyPath = QStringLiteral("/couples/couple-1/window-key");

class CalendarAndWindowKeyTest : public ::testing::Test {
protected:
    // The room learns the token before it starts, and the hook is set before any test calls
    // device.launch().
    void SetUp() override
    {
        room.addDevice(tokenA);
        ASSERT_TRUE(room.start());
        device.adjust = [this](AppEnvironment &env) {
            env.location = location.services();
            env.openUrl = [this](const QUrl &url) { opened.push_back(url); };
        };
    }
    // Stores the token first, then launches and runs the event loop until the model has picked it
    // up. EXPECT is used because ASSERT needs a void function, so a timeout is recorded and the
    // test still goes on.
    AppModel &paired()
    {
        device.storeToken(tokenA);
        AppModel &model = device.launch();
        EXPECT_TRUE(runUntil([&] { return model.token().has_value(); }));
        return model;
    }
    // The route keeps its own copy of the response, since it is called after this function has
    // returned. Calling it again changes the answer for later requests, which the table of
    // refusals relies on.
    void answerConnect(Response response)
    {
        room.http().setRoute("POST", connectPath, [response](const auto &) { return response; });
    }
    void connectCalendar(AppModel &model)
    {
        runTask([&model](CancellationToken) { return model.connectCalendar(); }).resultNow();
    }
    // An absent entry is returned as nullopt, because value() on a missing key would give a
    // default status that looks like a real one.
    std::optional<CalendarStatus> myStatus(const AppModel &model) const
    {
        const auto &map = model.presence().calendarStatus;
        return map.contains(PartnerID::a) ? std::optional(map.value(PartnerID::a)) : std::nullopt;
    }

    // Members are built in this order and destroyed in reverse, so the room, network and sleeper
    // exist before the device that is given them.
    LoopbackRoom room;
    QNetworkAccessManager network;
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{1800000000});
    AppDevice device{room, sleeper, network, QStringLiteral("calendar")};
    FakeLocation location;
    std::vector<QUrl> opened;
};

} // namespace

TEST_F(CalendarAndWindowKeyTest, ConnectOpensTheServersWebAddressOnce)
{
    AppModel &model = paired();
    answerConnect(Response::json(R"({"redirectUrl":"https://accounts.example.com/link?state=1"})"));
    connectCalendar(model);
    // ASSERT, because front() on an empty vector is undefined.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://accounts.example.com/link?state=1")));
    // Opening the address only starts the link, so the status is pending and not yet connected.
    EXPECT_EQ(myStatus(model), CalendarStatus::pending);

    const auto request = room.http().requests(connectPath).constLast();
    EXPECT_EQ(request.header("Authorization"), ("Bearer " + tokenA).toUtf8());
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    // Only the type is checked, which keeps the test independent of the machine's time zone.
    EXPECT_TRUE(QJsonDocument::fromJson(request.body).object().value("tz").isString());
}

TEST_F(CalendarAndWindowKeyTest, RefusalsAndFailuresLeaveItNotConnected)
{
    AppModel &model = paired();
    struct Case {
        const char *name;
        Response response;
        bool unavailable;
        const char *log;
    };
    // The order matters, since one model runs every row: the 503 sets calendarUnavailable and the
    // 500 after it must clear it. The script row needs the j delimiter because its text contains a
    // bracket followed by a quote, which would end a plain raw string early.
    const Case cases[] = {
        {"503", Response::withStatus(503), true, "calendar connect refused: HTTP 503"},
        {"500 clears the 503", Response::withStatus(500), false, "calendar connect refused: HTTP 500"},
        {"200 without a URL", Response::json(R"({"redirectUrl":"not a url at all"})"), false,
         "calendar connect refused: HTTP 200"},
        // Only web addresses reach the browser.
        {"200 with a file address", Response::json(R"({"redirectUrl":"file:///etc/passwd"})"), false,
         "calendar connect refused: HTTP 200"},
        {"200 with a script address", Response::json(R"j({"redirectUrl":"javascript:alert(1)"})j"), false,
         "calendar connect refused: HTTP 200"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answerConnect(c.response);
        // A new capture for each row, as the three 200 rows expect the same text and an earlier
        // line must not satisfy a later one.
        LogCapture log;
        connectCalendar(model);
        EXPECT_EQ(myStatus(model), CalendarStatus::notConnected);
        EXPECT_EQ(model.presence().calendarUnavailable, c.unavailable);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << log.lines().join('\n').toStdString();
    }
    EXPECT_TRUE(opened.empty());

    // A transport failure leaves calendarUnavailable as it was.
    answerConnect(Response::withStatus(503));
    // The last row left the flag false, so it is raised again here; only a true flag can show that
    // the transport failure does not clear it.
    connectCalendar(model);
    ASSERT_TRUE(model.presence().calendarUnavailable);
    room.stop();
    LogCapture log;
    connectCalendar(model);
    EXPECT_EQ(myStatus(model), CalendarStatus::notConnected);
    EXPECT_TRUE(model.presence().calendarUnavailable);
    EXPECT_TRUE(log.contains(QStringLiteral("calendar connect failed: ")))
        << log.lines().join('\n').toStdString();
}

TEST_F(CalendarAndWindowKeyTest, ConnectWithoutATokenDoesNothing)
{
    AppModel &model = device.launch();
    connectCalendar(model);
    // No entry at all, unlike a refusal, which records notConnected.
    EXPECT_TRUE(model.presence().calendarStatus.isEmpty());
    EXPECT_TRUE(room.http().requests(connectPath).isEmpty());
}

TEST_F(CalendarAndWindowKeyTest, WindowKeyWaitsFortyChecksForAToken)
{
    AppModel &model = device.launch();
    // Sleeps requested during launch are left out of the count below.
    const std::size_t sleepsBefore = sleeper->requestedDurations().size();
    auto key = spawn([&model](CancellationToken) { return model.windowKey(); });
    for (int check = 0; check < 40; ++check) {
        // The clock moves only once a sleep is pending, otherwise the advance could come before
        // the task has started waiting. The isFinished() test ends the wait if the task gives up
        // early.
        ASSERT_TRUE(runUntil([&] { return sleeper->pendingSleepCount() > 0 || key.isFinished(); }));
        sleeper->advance(0.5);
    }
    ASSERT_TRUE(runUntil([&] { return key.isFinished(); }));
    EXPECT_FALSE(key.resultNow());
    // Only half-second sleeps are counted, so other intervals asked of the same sleeper do not
    // matter. Forty of them make 20 seconds before the task returns nothing.
    std::size_t halfSeconds = 0;
    for (std::size_t i = sleepsBefore; i < sleeper->requestedDurations().size(); ++i)
        halfSeconds += sleeper->requestedDurations()[i] == 0.5;
    EXPECT_EQ(halfSeconds, 40u);
    EXPECT_TRUE(room.http().requests(keyPath).isEmpty());
}

TEST_F(CalendarAndWindowKeyTest, WindowKeyFetchesOnceTheTokenArrives)
{
    room.http().setRoute("GET", keyPath, [](const auto &) { return Response::json(R"({"key":"tiles-7"})"); });
    AppModel &model = device.launch();
    auto key = spawn([&model](CancellationToken) { return model.windowKey(); });
    for (int check = 0; check < 6; ++check) { // 3 s without a token
        ASSERT_TRUE(runUntil([&] { return sleeper->pendingSleepCount() > 0; }));
        sleeper->advance(0.5);
    }
    // The token arrives while the task is between checks, so the clock has to move another half
    // second before it is noticed: 3.5 seconds in all.
    model.adoptSession(CoupleToken(tokenA));
    ASSERT_TRUE(runUntil([&] { return sleeper->pendingSleepCount() > 0; }));
    sleeper->advance(0.5);
    ASSERT_TRUE(runUntil([&] { return key.isFinished(); }));
    EXPECT_EQ(key.resultNow(), QStringLiteral("tiles-7"));
    EXPECT_EQ(room.http().requests(keyPath).constLast().header("Authorization"),
              ("Bearer " + tokenA).toUtf8());
}

TEST_F(CalendarAndWindowKeyTest, WindowKeyAnswersNothingWithoutAKeyAndLogsWhy)
{
    // With the token already present the task has nothing to wait for, so it can finish without
    // the clock being advanced.
    AppModel &model = paired();
    struct Case {
        const char *name;
        Response response;
        const char *log;
    };
    // An empty key in a successful answer counts as no key. Only the 503 has a fixed message; for
    // the others just the prefix is compared.
    const Case cases[] = {
        {"none configured", Response::withStatus(503), "window key: the board's Worker has none"},
        {"malformed", Response::json(R"({"key":""})"), "window key: "},
        {"refused", Response::withStatus(401), "window key: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        room.http().setRoute("GET", keyPath, [response = c.response](const auto &) { return response; });
        LogCapture log;
        auto key = runTask([&model](CancellationToken) { return model.windowKey(); });
        ASSERT_TRUE(key.isFinished());
        EXPECT_FALSE(key.resultNow());
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.log)));
    }
}
