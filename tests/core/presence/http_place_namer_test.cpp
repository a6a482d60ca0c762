/*
 * Tests turning coordinates into place facts through an HTTP service, with a loopback server
 * giving the answers and a ManualSleeper supplying the time. The namer remembers when its last
 * request went out and holds the next one back until 60 seconds have passed. Tests therefore drive
 * two things: sleeper.advance moves the manual time, and runUntil lets the event loop carry the
 * network traffic.
 */
#include "core/model/wire_decoding_error.h"
#include "core/presence/http_place_namer.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/manual_sleeper.h"
#include "core/support/task_handle.h"

#include "support/event_loop.h"
#include "support/loopback_http_server.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::LoopbackHttpServer;
using quillet::test::runUntil;
using Response = LoopbackHttpServer::Response;

namespace {

const QByteArray soho =
    R"({"place_id":1,"name":"Broadwick Street","display_name":"x",)"
    R"("address":{"road":"Broadwick Street","suburb":"Soho","city":"London","country":"UK"}})";

class HttpPlaceNamerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.setRoute("GET", QStringLiteral("/reverse"), Response::json(soho));
        // The sleeper is passed twice, so the time the namer reads and the waits it asks for
        // follow the same manual clock.
        namer = std::make_unique<HttpPlaceNamer>(network, sleeper, sleeper, server.url(), "quillet-test/1.0");
    }

    // Only starts the call and returns at once, since several tests need to look at it while it is
    // still waiting.
    TaskHandle<std::optional<PlaceFacts>> ask(double lat = 51.513456, double lon = -0.136789,
                                              CancellationToken token = {})
    {
        return spawn([this, lat, lon, token](CancellationToken) { return namer->place(lat, lon, token); });
    }

    // A failed ASSERT leaves only this helper, not the test that called it.
    void finish(const TaskHandle<std::optional<PlaceFacts>> &handle)
    {
        ASSERT_TRUE(runUntil([&] { return handle.isFinished(); }));
    }

    LoopbackHttpServer server;
    QNetworkAccessManager network;
    ManualSleeper sleeper{Date{5000}};
    std::unique_ptr<HttpPlaceNamer> namer;
};

} // namespace

TEST_F(HttpPlaceNamerTest, AsksWithCoarsenedCoordinatesAndItsName)
{
    auto first = ask();
    finish(first);
    EXPECT_EQ(first.resultNow(),
              (PlaceFacts{
                  QStringLiteral("Soho"), QStringLiteral("London"), QStringLiteral("Broadwick Street"), {}}));
    ASSERT_EQ(server.requestCount(), 1);
    const auto &request = server.requests()[0];
    // Three decimals go out and no more: 51.513456 is sent as 51.513 and -0.136789 as -0.137.
    EXPECT_EQ(request.queryValue(QStringLiteral("lat")), QStringLiteral("51.513"));
    EXPECT_EQ(request.queryValue(QStringLiteral("lon")), QStringLiteral("-0.137"));
    EXPECT_EQ(request.queryValue(QStringLiteral("format")), QStringLiteral("jsonv2"));
    EXPECT_EQ(request.header("User-Agent"), QByteArray("quillet-test/1.0"));
    EXPECT_EQ(namer->lastRequestAt(), Date{5000});
}

TEST_F(HttpPlaceNamerTest, ReadsTheAnswer)
{
    // Feeds factsFrom directly, without a request. A town or village serves as the locality when
    // there is no city, and a neighbourhood as the sub-locality when there is no suburb. An empty
    // name and a suburb of one space both count as absent.
    const struct {
        const char *name;
        QByteArray body;
        std::optional<PlaceFacts> facts;
    } cases[] = {
        {"no place there", R"({"error":"Unable to geocode"})", std::nullopt},
        {"town and neighbourhood", R"({"address":{"neighbourhood":"Old Town","town":"Hay"}})",
         PlaceFacts{QStringLiteral("Old Town"), QStringLiteral("Hay"), {}, {}}},
        {"village only, blank name", R"({"name":"","address":{"village":"Eyam","suburb":" "}})",
         PlaceFacts{{}, QStringLiteral("Eyam"), {}, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HttpPlaceNamer::factsFrom(c.body), c.facts);
    }
    EXPECT_THROW(HttpPlaceNamer::factsFrom("not json"), WireDecodingError);
    // A missing field is accepted, but a present one of the wrong type is an error.
    EXPECT_THROW(HttpPlaceNamer::factsFrom(R"({"address":{"city":7}})"), WireDecodingError);

    // The only request in this test, so it goes out without a wait.
    server.setRoute("GET", QStringLiteral("/reverse"), Response::withStatus(500));
    auto failed = ask();
    finish(failed);
    EXPECT_THROW(failed.resultNow(), QuilletCoreError);
}

TEST_F(HttpPlaceNamerTest, KeepsRequestsAMinuteApart)
{
    auto first = ask();
    finish(first);
    sleeper.advance(10);
    auto second = ask();
    // The second call must be asleep before time moves on. It was asked at 5010 with the last
    // request at 5000, which leaves 50 seconds.
    ASSERT_TRUE(runUntil([&] { return sleeper.pendingSleepCount() == 1; }));
    EXPECT_EQ(server.requestCount(), 1); // waits the remaining 50 s
    EXPECT_EQ(sleeper.requestedDurations().back(), 50);
    // 49.9 and then 0.1 test both sides of the due time, 5060.
    sleeper.advance(49.9);
    // Not yet due: it still waits, so nothing can have gone out.
    EXPECT_EQ(sleeper.pendingSleepCount(), 1);
    EXPECT_EQ(server.requestCount(), 1);
    sleeper.advance(0.1);
    finish(second);
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(namer->lastRequestAt(), Date{5060});

    // Two calls waiting at once still go out a minute apart.
    auto third = ask();
    // Both are asked at 5060, yet the third goes out at 5120 and the fourth at 5180. A due time
    // worked out once before sleeping would send them together, so the last request has to be
    // looked at again after waking.
    auto fourth = ask();
    sleeper.advance(60);
    finish(third);
    // The fourth woke with the third and waits a minute behind it.
    ASSERT_TRUE(runUntil([&] { return sleeper.pendingSleepCount() == 1; }));
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_FALSE(fourth.isFinished());
    sleeper.advance(60);
    finish(fourth);
    EXPECT_EQ(server.requestCount(), 4);

    // A minute or more later, no wait at all.
    sleeper.advance(61);
    // Counts the sleeps ever requested, not those pending, so that even a short one already over
    // would show.
    const auto sleepsBefore = sleeper.requestedDurations().size();
    auto fifth = ask();
    finish(fifth);
    EXPECT_EQ(sleeper.requestedDurations().size(), sleepsBefore);
}

TEST_F(HttpPlaceNamerTest, ACancelledWaitSendsNothing)
{
    // Uses up the free first request, so that the next call has to wait and can be cancelled while
    // it does.
    auto first = ask();
    finish(first);
    CancellationSource cancel;
    auto waiting = ask(1, 1, cancel.token());
    ASSERT_TRUE(runUntil([&] { return sleeper.pendingSleepCount() == 1; }));
    cancel.cancel();
    finish(waiting);
    EXPECT_THROW(waiting.resultNow(), CancellationError);
    EXPECT_EQ(sleeper.pendingSleepCount(), 0);
    // Goes well past the minute and then lets the event loop run, so that a request that had
    // outlived the cancelling would show up in the count.
    sleeper.advance(120);
    quillet::test::runToSeeNothingMoreComes(20);
    EXPECT_EQ(server.requestCount(), 1);
}
