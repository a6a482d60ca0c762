/*
 * Drives a LocationWatcher through scripted fixes and place answers, on a clock that moves only
 * when the test advances it. A fix goes from send through the fake source's stream into the
 * watcher, which publishes a Here value and asks the fake namer about the spot; published then
 * drains what has come out. The fakes are shared with the watcher, so a test can script answers
 * before the start and look at recorded calls afterwards. After start a pump is needed before the
 * first send, because the source makes its stream only when the watcher asks for it.
 */
#include "core/presence/location_watcher.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/manual_sleeper.h"
#include "core/support/wakeup.h"

#include "support/log_capture.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <variant>

using namespace quillet;

namespace {

// Fixes the test hands over one by one; remembers whether the consumer has
// stopped listening.
class FakeLocationSource final : public LocationSource {
public:
    // Shares its buffer with the copy handed to the watcher, so a yield here reaches the consumer.
    AsyncStream<LocationFix> stream;
    CancellationToken token;
    int calls = 0;

    // Makes a new stream on each call, so a watcher started again does not read leftovers from its
    // earlier run. A fix yielded before this call would go into the stream that is replaced here.
    AsyncStream<LocationFix> fixes(CancellationToken consumer) override
    {
        ++calls;
        stream = AsyncStream<LocationFix>();
        token = consumer;
        return stream;
    }
};

// Keeps a failed request apart from an empty optional, which is a proper answer meaning that no
// place is known.
struct Failure {};

// Answers each naming with the next scripted answer (facts, no place, or a
// failure); with `hold` on, an answer waits for its gate.
class FakeNamer final : public PlaceNaming {
public:
    using Answer = std::variant<std::optional<PlaceFacts>, Failure>;
    std::deque<Answer> answers;
    // Used once the queue is empty. A test that scripts nothing therefore gets a failure for each
    // naming.
    Answer otherwise = Failure{};
    bool hold = false;
    std::vector<std::shared_ptr<detail::Wakeup>> gates;
    std::vector<std::pair<double, double>> asked;

    // Records the question and takes its answer before any wait, so answers belong to calls in the
    // order of asking, even if the gates fire in another order.
    QCoro::Task<std::optional<PlaceFacts>> place(double lat, double lon, CancellationToken) override
    {
        asked.emplace_back(lat, lon);
        Answer answer = otherwise;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (hold) {
            // The local pointer lives in the coroutine's frame and keeps the gate alive through
            // the wait, whatever happens to the vector.
            auto gate = detail::Wakeup::create();
            gates.push_back(gate);
            co_await gate->wait();
        }
        if (std::holds_alternative<Failure>(answer))
            throw QuilletCoreError::badServerResponse(503);
        co_return std::get<std::optional<PlaceFacts>>(answer);
    }
};

PlaceFacts london()
{
    return PlaceFacts{QStringLiteral("Soho"), QStringLiteral("London"), std::nullopt,
                      QTimeZone("Europe/London")};
}

class LocationWatcherTest : public ::testing::Test {
protected:
    // The clock starts at 1000, and 240 is the repeat period in seconds that the tests step
    // through. Both the waits and the current time come from the same sleeper, so they cannot
    // drift apart.
    LocationWatcherTest()
        : source(std::make_shared<FakeLocationSource>()), namer(std::make_shared<FakeNamer>()),
          sleeper(Date{1000}),
          watcher(source, namer, PlaceBook{}, HerePrecision::block, LocationAccess::authorized, 240, {},
                  sleeper, [this] { return sleeper.now(); })
    {
    }

    // Lets queued work run without moving the clock. One round may only resume a task that then
    // queues its next step, hence several rounds.
    void pump()
    {
        for (int i = 0; i < 4; ++i) {
            sleeper.advance(0);
            QCoreApplication::processEvents();
        }
    }

    void send(double lat, double lon, std::optional<double> accuracy = 10)
    {
        source->stream.yield(LocationFix{lat, lon, accuracy, sleeper.now()});
        pump();
    }

    // Returns only the values that came since the last call, because reading takes them out of the
    // buffer. Pumping first makes an empty result mean that nothing was published, not that work
    // was still pending.
    std::vector<std::optional<Here>> published()
    {
        pump();
        std::vector<std::optional<Here>> values;
        auto stream = watcher.updates();
        // Reading only while something is buffered lets next finish at once, which resultNow
        // depends on.
        while (stream.bufferedCount() > 0)
            values.push_back(
                *quillet::test::runTask([stream](CancellationToken) { return stream.next(); }).resultNow());
        return values;
    }

    std::shared_ptr<FakeLocationSource> source;
    std::shared_ptr<FakeNamer> namer;
    // Declared before the watcher, which uses it for waits and for the time, so it is built
    // earlier and destroyed later.
    ManualSleeper sleeper;
    LocationWatcher watcher;
};

} // namespace

// One fix gives two values: the first with the fallback label and the system time zone, the second
// with the namer's facts. At block precision the label is the city in lower case, not Soho.
TEST_F(LocationWatcherTest, FirstFixIsPublishedAtOnceThenNamed)
{
    namer->answers = {std::optional<PlaceFacts>(london())};
    watcher.start();
    pump();
    send(51.50135, -0.14189);

    const auto values = published();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0]->label, QStringLiteral("somewhere"));
    EXPECT_EQ(values[0]->city, std::nullopt);
    EXPECT_EQ(values[0]->tz, QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    EXPECT_EQ(values[0]->lat, 51.501); // coarsened: the exact spot never leaves
    EXPECT_EQ(values[1]->label, QStringLiteral("london"));
    EXPECT_EQ(values[1]->city, QStringLiteral("london"));
    EXPECT_EQ(values[1]->tz, QStringLiteral("Europe/London"));
    EXPECT_EQ(values[1]->since, Date{1000});
    EXPECT_EQ(watcher.current(), values[1]);
    // The namer is asked with the exact coordinates; coarsening for the
    // network is the namer's own business.
    EXPECT_EQ(namer->asked, (std::vector<std::pair<double, double>>{{51.50135, -0.14189}}));
}

TEST_F(LocationWatcherTest, NamingThatChangesNothingPublishesNothingMore)
{
    PlaceBook book;
    book.rename(51.50135, -0.14189, QStringLiteral("Home"));
    watcher.replacePlaceBook(book);
    // The facts carry the zone already used before naming. With another zone the value would
    // differ and be published again, although the label stays Home.
    const QTimeZone here(QTimeZone::systemTimeZoneId());
    namer->answers = {std::optional<PlaceFacts>(PlaceFacts{{}, QStringLiteral("London"), {}, here}),
                      std::optional<PlaceFacts>()};
    watcher.start();
    pump();
    send(51.50135, -0.14189);
    const auto values = published();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->label, QStringLiteral("Home"));
    // The facts are kept even though they led to no new value.
    EXPECT_EQ(watcher.facts()->locality, QStringLiteral("London"));
}

TEST_F(LocationWatcherTest, SmallMovesAndPoorFixesAreIgnored)
{
    // An answer of no place leaves the published value unchanged, so the counts below come from
    // fixes and the period alone.
    namer->otherwise = std::optional<PlaceFacts>();
    watcher.start();
    pump();
    send(0, 0, 5000); // too coarse even without an anchor
    EXPECT_TRUE(published().empty());
    send(0, 0);
    EXPECT_EQ(published().size(), 1u);

    sleeper.advance(100);
    send(0.0009, 0); // about 100 m
    EXPECT_TRUE(published().empty());
    // The clock is at 1100 here, but the anchor keeps the time of the first fix.
    EXPECT_EQ(watcher.anchor()->at, Date{1000});

    // 100 + 140 makes 240 s since the first fix, so the ignored one did not restart the period.
    // The repeat has a new sampling time, 1240, and the old start of the stay, 1000.
    sleeper.advance(140); // the period started at the first fix runs on
    auto values = published();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->since, Date{1000});
    EXPECT_EQ(values[0]->sampledAt, Date{1240});

    send(0.01, 0); // a move: a new spot, a new period
    values = published();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->since, Date{1240});
    // The new period runs from 1240: nothing is due at 1479, the repeat comes at 1480 and the next
    // one at 1720.
    sleeper.advance(239);
    EXPECT_TRUE(published().empty());
    sleeper.advance(1);
    EXPECT_EQ(published().size(), 1u);
    sleeper.advance(240);
    EXPECT_EQ(published().size(), 1u);
}

TEST_F(LocationWatcherTest, FailedNamingIsRetriedOnTheSchedule)
{
    quillet::test::LogCapture log;
    watcher.start();
    pump();
    send(10, 20);
    published();
    // The five waits add up to 1460 s, so all of them fit in.
    sleeper.advance(1500); // 20 + 60 + 180 + 600 + 600 s, and a little more
    pump();
    const std::vector<double> sleeps = sleeper.requestedDurations();
    std::vector<double> namingWaits;
    // The watcher's repeat period waits on the same sleeper. Its 240 s entries are left out, and
    // no naming wait has that length.
    for (double seconds : sleeps)
        if (seconds != 240)
            namingWaits.push_back(seconds);
    // Has to stop the test on failure, since begin() + 5 below would otherwise run past the end.
    ASSERT_GE(namingWaits.size(), 5u);
    EXPECT_EQ(std::vector<double>(namingWaits.begin(), namingWaits.begin() + 5),
              (std::vector<double>{20, 60, 180, 600, 600}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral(
        "com.hallowby.plimsy.location: naming the spot failed (code 503); asking again in 20 s")));
    EXPECT_TRUE(log.contains(QStringLiteral("naming the spot failed (code 503); asking again in 600 s")));
    EXPECT_GE(namer->asked.size(), 5u);
}

TEST_F(LocationWatcherTest, AnAnswerForASpotLeftBehindIsDropped)
{
    namer->hold = true;
    namer->answers = {std::optional<PlaceFacts>(london()),
                      std::optional<PlaceFacts>(PlaceFacts{{}, QStringLiteral("Paris"), {}, {}})};
    watcher.start();
    pump();
    send(51.5, -0.12);
    send(48.85, 2.35); // moved before the first naming answered
    // Each spot is published unnamed at once, while both namings still wait at their gates.
    EXPECT_EQ(published().size(), 2u);
    ASSERT_EQ(namer->gates.size(), 2u);
    namer->gates[0]->fire();
    // The pump inside published lets the released answer run to its end before the check, so
    // London is seen to be dropped and not merely late.
    EXPECT_TRUE(published().empty());
    namer->gates[1]->fire();
    const auto values = published();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->label, QStringLiteral("paris"));
}

TEST_F(LocationWatcherTest, PrecisionBookAndNamesRepublish)
{
    namer->otherwise = std::optional<PlaceFacts>();
    watcher.setPrecision(HerePrecision::neighbourhood);
    watcher.rename(QStringLiteral("Nowhere")); // no anchor: nothing recorded
    EXPECT_TRUE(watcher.placeBook().names.isEmpty());
    watcher.start();
    pump();
    send(1.0625, -1.0625);
    EXPECT_EQ(published().size(), 1u);

    // Setting the precision already in force publishes nothing.
    watcher.setPrecision(HerePrecision::neighbourhood);
    EXPECT_TRUE(published().empty());
    watcher.setPrecision(HerePrecision::block);
    auto values = published();
    ASSERT_EQ(values.size(), 1u);
    // 1.0625 is exact in binary, so rounding to three decimals meets a true tie. It goes up to
    // 1.063, not to the even 1.062.
    EXPECT_EQ(values[0]->lat, 1.063);

    // The outer spaces are trimmed before the name is stored and shown.
    watcher.rename(QStringLiteral(" Studio "));
    values = published();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->label, QStringLiteral("Studio"));
    EXPECT_EQ(watcher.placeBook().name(1.0625, -1.0625), QStringLiteral("Studio"));

    watcher.replacePlaceBook(PlaceBook{});
    values = published();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->label, QStringLiteral("somewhere"));
}

TEST_F(LocationWatcherTest, StopAccessAndShutdown)
{
    namer->otherwise = std::optional<PlaceFacts>();
    watcher.stop(); // not running: nothing
    EXPECT_TRUE(published().empty());

    watcher.start();
    pump();
    send(10, 20);
    EXPECT_EQ(published().size(), 1u);
    watcher.setAccess(LocationAccess::authorized);
    EXPECT_TRUE(watcher.isRunning());
    watcher.setAccess(LocationAccess::denied);
    EXPECT_FALSE(watcher.isRunning());
    EXPECT_EQ(published(), (std::vector<std::optional<Here>>{std::nullopt}));
    EXPECT_FALSE(watcher.anchor());
    pump();
    EXPECT_TRUE(source->token.isCancelled()); // the source was told to stop its updates
    // Over four periods pass, so a repeat timer that outlived the stop would show up here.
    sleeper.advance(1000);
    EXPECT_TRUE(published().empty());

    watcher.setAccess(LocationAccess::notDetermined);
    EXPECT_FALSE(watcher.isRunning());
    watcher.start();
    pump();
    // Leaving the denied state does not restart the watcher; only start does, and it asks the
    // source for a second stream.
    EXPECT_EQ(source->calls, 2);
    send(10, 20);
    const auto last = published();
    ASSERT_EQ(last.size(), 1u);
    // Unlike a stop through denied access, shutdown publishes no empty value: it finishes the
    // stream and leaves the current value in place.
    watcher.shutdown();
    EXPECT_TRUE(published().empty()); // no final nothing-shared
    EXPECT_TRUE(watcher.updates().isFinished());
    EXPECT_EQ(watcher.current(), last[0]);
}
