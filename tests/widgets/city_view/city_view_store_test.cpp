/*
 * Checks when CityViewStore takes a photograph, keeps it, hides it and tries again, in virtual
 * time. A load fetches a key from the provider if the store has none, gathers the views that are
 * due into a batch, calls the renderer for them and keeps the painted results; a failure sets a
 * wait or drops the key. The fixture connects the store to a scripted renderer, displays and key
 * provider. Time moves when a test advances it or when load() runs to the next deadline, so limits
 * can be tested to the second.
 */
#include "core/support/manual_sleeper.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "widgets/city_view/city_view_store.h"
#include "widgets/support/ambient_motion_monitor.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <deque>
#include <variant>

using namespace quillet;
using namespace quillet::test;

namespace {

constexpr double start = 1'000'000;

QImage filled(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return image;
}

// Answers photographs from a script, one outcome per call (a default
// photograph when the script has run out), taking `takes` seconds of virtual time.
class FakeRenderer final : public CityRenderer {
public:
    using Outcome = std::variant<Photograph, CityRenderFailure>;

    explicit FakeRenderer(ManualSleeper &time) : m_time(time) {}

    // As large as the pane shot, so keeping it needs no shrinking; by default also complete and
    // fully covered, so that the store accepts it and does not soon retake it.
    static Photograph picture(double coverage = 1, bool complete = true)
    {
        return {
            filled(1500, 1700, Qt::gray), filled(1500, 1700, Qt::white), {"Map data"}, complete, coverage};
    }

    QCoro::Task<Photograph> photograph(Request request, QString key) override
    {
        // Recorded before the sleep, so a test can see a request that is still running.
        requests.push_back(request);
        keys.push_back(key);
        if (takes > 0)
            co_await m_time.sleep(takes);
        Outcome outcome = picture();
        if (!script.empty()) {
            outcome = script.front();
            script.pop_front();
        }
        if (auto *failure = std::get_if<CityRenderFailure>(&outcome))
            throw *failure;
        co_return std::get<Photograph>(outcome);
    }

    std::deque<Outcome> script;
    std::vector<Request> requests;
    std::vector<QString> keys;
    double takes = 0;

private:
    ManualSleeper &m_time;
};

class FakeDisplays final : public DisplaySleepSource {
public:
    bool displaysAsleep() const override { return asleep; }
    // The flag is set before the signal, so a listener that asks displaysAsleep() gets the new
    // state.
    void set(bool value)
    {
        asleep = value;
        emit changed();
    }
    bool asleep = false;
};

class CityViewStoreTest : public ::testing::Test {
protected:
    CityViewStoreTest()
        : time(Date{start}), renderer(std::make_shared<FakeRenderer>(time)),
          store(
              time, [this] { return makeRenderer ? renderer : nullptr; }, &displays)
    {
        // The count rises before the sleep, so a pending request is visible. The n-th call gets
        // the n-th answer, and later calls repeat the last: with three answers, call 5 takes index
        // min(5, 3) - 1 = 2.
        store.setKeyProvider([this]() -> QCoro::Task<std::optional<QString>> {
            ++providerCalls;
            if (providerTakes > 0)
                co_await time.sleep(providerTakes);
            co_return providerAnswers.empty()
                ? std::optional<QString>(QStringLiteral("k3y"))
                : providerAnswers[std::min<size_t>(providerCalls, providerAnswers.size()) - 1];
        });
    }

    // Runs load() of `key` to its end, letting virtual time run as far as it needs.
    void load(const CityViewKey &key)
    {
        auto task = spawn([&](CancellationToken) -> QCoro::Task<> { co_await store.loading(key); });
        // Time jumps to the next deadline just while the load is unfinished. A load that meets no
        // sleep therefore uses no virtual time, and the tests rely on this when they count seconds
        // between loads.
        runUntil([&] {
            if (!task.isFinished())
                time.advanceToNextDeadline();
            return task.isFinished();
        });
        ASSERT_TRUE(task.isFinished());
    }

    // The argument counts from `start`, not from now: at(300) followed by at(1199) advances by
    // 899. It must not lie before the present moment.
    void at(double seconds) { time.advance(start + seconds - time.now().secondsSince1970); }

    // Order matters: members are destroyed in reverse, so the store goes before the renderer, the
    // displays and the sleeper it works with.
    ManualSleeper time;
    FakeDisplays displays;
    std::shared_ptr<FakeRenderer> renderer;
    bool makeRenderer = true;
    CityViewStore store;
    int providerCalls = 0;
    double providerTakes = 0;
    std::vector<std::optional<QString>> providerAnswers; // answer of the n-th call
};

const CityViewKey paneKey = CityViewKey::make(48.85, 2.35, 90, false);
const CityViewKey otherKey = CityViewKey::make(51.5, -0.12, 250, false);
const CityViewKey wideKey = CityViewKey::make(40.7, -74.0, 250, true);

TEST_F(CityViewStoreTest, TakesAPhotographWithTheShotOfItsKeyAndKeepsIt)
{
    load(wideKey);
    // The wide view was asked a moment ago but has a fresh photograph, so it does not join this
    // batch and the count stays at two.
    load(paneKey);
    ASSERT_EQ(renderer->requests.size(), 2u);
    const auto &wide = renderer->requests[0];
    EXPECT_EQ(wide.pixelWidth, 2600);
    EXPECT_EQ(wide.pixelHeight, 1600);
    EXPECT_EQ(wide.pitch, -4);
    EXPECT_EQ(wide.fov, 46);
    const auto &pane = renderer->requests[1];
    EXPECT_EQ(pane.lat, 48.85);
    EXPECT_EQ(pane.lon, 2.35);
    EXPECT_EQ(pane.heading, 90);
    EXPECT_EQ(pane.height, 40);
    EXPECT_EQ(pane.pixelWidth, 1500);
    EXPECT_EQ(pane.pixelHeight, 1700);
    EXPECT_EQ(pane.pitch, -6);
    EXPECT_EQ(pane.fov, 56);
    EXPECT_EQ(pane.supersample, 2);
    EXPECT_EQ(pane.screenSpaceError, 8);
    EXPECT_EQ(renderer->keys[1], QStringLiteral("k3y"));
    EXPECT_EQ(store.availability(), CityViewStore::Availability::Available);

    const CityPhotoRef photo = store.photo(paneKey, time.now());
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->credits(), QStringList{"Map data"});
    EXPECT_EQ(photo->color().size(), QSize(1500, 1700));
    EXPECT_FALSE(store.isCapturing(paneKey));
}

TEST_F(CityViewStoreTest, PhotosArePaintedWhenThePicturesAreAtHandAndKeptAsTakenOtherwise)
{
    FakeRenderer::Photograph taken = FakeRenderer::picture();
    // The upper 800 rows are clear sky with far depth and the lower 900 a near surface, which
    // gives the painter a distance jump to ink. Each temporary QPainter ends with its statement,
    // so the drawing is finished before the image is used.
    taken.color = filled(1500, 1700, Qt::transparent);
    QPainter(&taken.color).fillRect(0, 800, 1500, 900, QColor(90, 120, 150));
    taken.depth = filled(1500, 1700, Qt::white);
    QPainter(&taken.depth).fillRect(0, 800, 1500, 900, QColor(40, 40, 40));
    renderer->script = {taken, taken};

    load(paneKey);
    const CityPhotoRef painted = store.photo(paneKey, time.now());
    ASSERT_TRUE(painted);
    EXPECT_EQ(painted->color(), store.paint(taken));
    EXPECT_NE(painted->color(), taken.color); // the ink line along the skyline
    EXPECT_EQ(painted->depth(), taken.depth);

    store.setHasShaders(false);
    load(otherKey);
    const CityPhotoRef plain = store.photo(otherKey, time.now());
    ASSERT_TRUE(plain);
    // An equal cache key means the same pixel data, so the picture was neither painted nor scaled.
    EXPECT_EQ(plain->color().cacheKey(), taken.color.cacheKey());
}

TEST_F(CityViewStoreTest, PhotosAreTakenAgainWhenStaleAndHiddenOnceExpired)
{
    struct Case {
        bool complete;
        double age;
        bool again;
    };
    // A complete photograph is due again at 12,600 s, 900 s before it is hidden at 13,500 s, so a
    // new one can be taken while the old one still shows. An incomplete one is due after 300 s.
    const Case cases[] = {
        {true, 12'599, false}, {true, 12'600, true}, {false, 299, false}, {false, 300, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "complete " << c.complete << " age " << c.age);
        const double takenAt = time.now().secondsSince1970;
        store.setPhoto(paneKey, std::make_shared<const CityPhoto>(QImage(), QImage(), QStringList(),
                                                                  Date{takenAt}, c.complete));
        const size_t before = renderer->requests.size();
        time.advance(c.age);
        load(paneKey);
        EXPECT_EQ(renderer->requests.size(), before + (c.again ? 1 : 0));
    }
    const Date takenAt = time.now();
    store.set(QImage(), QImage(), {}, otherKey, takenAt);
    // photo() judges age against the moment passed in, so the clock need not move. At exactly
    // 13,500 s the photograph is already gone.
    EXPECT_TRUE(store.photo(otherKey, takenAt.addingSeconds(13'499.9)));
    EXPECT_FALSE(store.photo(otherKey, takenAt.addingSeconds(13'500)));
}

TEST(CityViewStoreBatch, JoinsViewsAskedRecentlyThatNeedAPhotoSoonInTheOrderOfTheirText)
{
    const Date now{start};
    const auto key = [](double lat, int heading = 0) { return CityViewKey::make(lat, 0, heading, false); };
    QHash<CityViewKey, Date> asked{
        {key(5), now},
        {key(10), now.addingSeconds(-299)}, // asked 299 s ago: joins
        {key(2), now.addingSeconds(-1)},    // joins
        {key(-1), now.addingSeconds(-1)},   // joins, sorts first by its text
        {key(3), now.addingSeconds(-300)},  // asked 300 s ago: stays out
        {key(4), now},                      // busy
        {key(6), now},                      // retry due now: joins
        {key(7), now},                      // retry later
        {key(8), now},                      // photo expires at half its life: joins
        {key(9), now},                      // photo fresher than that
    };
    // Half of the 13,500 s life is 6,750 s: a photograph with that much left joins, one with a
    // second more does not.
    const QHash<CityViewKey, Date> expiries{{key(8), now.addingSeconds(6'750)},
                                            {key(9), now.addingSeconds(6'751)}};
    const QSet<CityViewKey> busy{key(4)};
    const QHash<CityViewKey, Date> retryAt{{key(6), now}, {key(7), now.addingSeconds(1)}};

    const QList<CityViewKey> batch = CityViewStore::batch(key(5), now, asked, expiries, busy, retryAt);
    // The view being loaded leads, and appears once although it is also in `asked`. The rest
    // follow by text, not by number: the minus sign sorts before digits, and 10 before 2 because
    // the first characters decide.
    const QList<CityViewKey> expected{key(5), key(-1), key(10), key(2), key(6), key(8)};
    EXPECT_EQ(batch, expected);
    EXPECT_EQ(CityViewStore::describeKey(CityViewKey::make(-1, 2.5, 90, true)),
              QStringLiteral("CityViewKey(lat: -1.0, lon: 2.5, heading: 90, wide: true)"));
}

TEST_F(CityViewStoreTest, AskedViewsRideAlongForAnHourOfAsking)
{
    // A view asked for at t stays in the asked list (and so may join batches)
    // until a load at t + 3600; to be batched it must also be asked within 300 s.
    renderer->script = {CityRenderFailure::noPage()}; // the first view fails: retried after 90 s
    load(otherKey);
    EXPECT_EQ(renderer->requests.size(), 1u);
    at(299);
    load(paneKey); // the other view was asked 299 s ago and its retry is due: joins
    ASSERT_EQ(renderer->requests.size(), 3u);
    EXPECT_EQ(renderer->requests[1].lat, paneKey.lat);
    EXPECT_EQ(renderer->requests[2].lat, otherKey.lat);
}

TEST_F(CityViewStoreTest, CoverageBelowTheMarkKeepsTheOldPhotoAndWaitsLonger)
{
    // Incomplete, so that a retake is already due at 300 s. The new picture misses the mark of 0.6
    // by a hundredth, and this one must survive it.
    const CityPhotoRef old =
        std::make_shared<const CityPhoto>(QImage(), QImage(), QStringList(), time.now(), false);
    store.setPhoto(paneKey, old);
    at(300);
    renderer->script = {FakeRenderer::picture(0.59)};
    LogCapture log;
    load(paneKey);
    EXPECT_EQ(store.photo(paneKey, time.now()), old);
    EXPECT_TRUE(log.contains(
        QStringLiteral("window: the view came out without a city under it (59% of the lower third); "
                       "keeping what was there")));
    // The 900 s count from the rejected attempt at 300 s, so nothing is taken at 1,199 s and the
    // view is tried again at 1,200 s.
    at(300 + 899);
    load(paneKey);
    EXPECT_EQ(renderer->requests.size(), 1u); // waits out its 900 s
    at(300 + 900);
    renderer->script = {FakeRenderer::picture(0.6)};
    load(paneKey);
    ASSERT_EQ(renderer->requests.size(), 2u);
    EXPECT_NE(store.photo(paneKey, time.now()), old);
    EXPECT_TRUE(store.photo(paneKey, time.now())->isComplete());
}

TEST_F(CityViewStoreTest, FailuresWaitNinetyOrNineHundredSeconds)
{
    struct Case {
        CityRenderFailure failure;
        double wait;
    };
    // The wait depends on the failure: a spot without ground gets 900 s, recognised even after the
    // prefix Error:, and the others get 90 s.
    const Case cases[] = {
        {CityRenderFailure::noPage(), 90},
        {CityRenderFailure::badResponse(), 90},
        {CityRenderFailure::script("the page stopped answering"), 90},
        {CityRenderFailure::script("Error: no ground under this spot"), 900},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failure.what());
        const size_t before = renderer->requests.size();
        renderer->script = {c.failure};
        load(paneKey);
        // One second short of the wait this load takes nothing, so the count is still before + 1.
        // One second later the view is tried again.
        time.advance(c.wait - 1);
        load(paneKey);
        EXPECT_EQ(renderer->requests.size(), before + 1);
        time.advance(1);
        renderer->script = {c.failure};
        load(paneKey);
        EXPECT_EQ(renderer->requests.size(), before + 2);
        time.advance(c.wait); // the next case starts with no retry pending
    }
}

TEST_F(CityViewStoreTest, ARefusedKeyIsDroppedTheBatchStopsAndTheKeyIsAskedForAgainAtOnce)
{
    load(otherKey); // photographed now; asked again below so that it needs a new one
    at(13'400);
    load(CityViewKey::make(1, 1, 1, false));
    // The 403 in the text marks the key as refused. The text carries the key as well, so the log
    // check below would catch a missing mask.
    renderer->script = {CityRenderFailure::script(
        QStringLiteral("tiles answered 403 for https://t.example/root.json?key=k3y"))};
    LogCapture log;
    at(13'500);
    const size_t before = renderer->requests.size();
    load(paneKey);                                    // batch: this view, then the other two
    EXPECT_EQ(renderer->requests.size(), before + 1); // the rest of the batch is skipped
    // Dropping the key leaves the availability as it was. The single provider call is the one from
    // the first load, whose key served until now.
    EXPECT_EQ(store.availability(), CityViewStore::Availability::Available);
    EXPECT_EQ(providerCalls, 1);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("k3y"))) << line.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("window: capture failed after 0s: tiles answered 403 for "
                                            "https://t.example/root.json?key=\u2026")));

    load(otherKey); // no 120 s wait for a dropped key
    // The one extra request is for otherKey, whose photograph has run out; paneKey, refused a
    // moment ago, does not ride along.
    EXPECT_EQ(providerCalls, 2);
    EXPECT_EQ(renderer->requests.size(), before + 2);
}

TEST_F(CityViewStoreTest, PanesAskingTogetherShareOneKeyRequestAndANoIsAskedAgainAfterTwoMinutes)
{
    providerTakes = 5;
    providerAnswers = {std::nullopt, QString(), QStringLiteral("k3y")};
    EXPECT_EQ(store.availability(), CityViewStore::Availability::Unknown);
    auto first = spawn([&](CancellationToken) -> QCoro::Task<> { co_await store.loading(paneKey); });
    auto second = spawn([&](CancellationToken) -> QCoro::Task<> { co_await store.loading(otherKey); });
    // One sleeper and one call mean that the key request is open. The extra turns of the event
    // loop then give a second request the chance to show itself before the count is checked.
    runUntil([&] { return time.pendingSleepCount() == 1 && providerCalls == 1; });
    runToSeeNothingMoreComes(10);
    EXPECT_EQ(providerCalls, 1);
    time.advance(5);
    runUntil([&] { return first.isFinished() && second.isFinished(); });
    EXPECT_EQ(providerCalls, 1);
    EXPECT_EQ(store.availability(), CityViewStore::Availability::Unavailable);
    EXPECT_TRUE(renderer->requests.empty());

    at(119); // less than 120 s after the ask began
    load(paneKey);
    EXPECT_EQ(providerCalls, 1);
    // The 120 s run from the start of the ask at 0, not from its answer at 5. This load waits out
    // the provider's 5 s, so it ends at 125.
    at(120);
    load(paneKey); // asks again; the empty answer changes nothing
    EXPECT_EQ(providerCalls, 2);
    EXPECT_EQ(store.availability(), CityViewStore::Availability::Unavailable);
    // Past 240, when the ask begun at 120 may be repeated, and still within 300 s of otherKey
    // being asked at 0.
    at(250);
    load(paneKey);
    EXPECT_EQ(providerCalls, 3);
    EXPECT_EQ(store.availability(), CityViewStore::Availability::Available);
    EXPECT_EQ(renderer->requests.size(), 2u); // the other view, asked 250 s ago, rides along
}

TEST_F(CityViewStoreTest, AnEmptyAnswerAfterADroppedKeyLeavesTheStoreAvailable)
{
    // An empty string is not the same as nullopt, which makes the store unavailable: it leaves the
    // availability alone, here Available from the first key. It gives no key either, so the second
    // load photographs nothing.
    providerAnswers = {QStringLiteral("k3y"), QString()};
    // A 400 drops the key as a 403 does, which is why the provider is asked a second time.
    renderer->script = {CityRenderFailure::script(QStringLiteral("400 Bad Request"))};
    load(paneKey);
    EXPECT_EQ(store.availability(), CityViewStore::Availability::Available);
    load(otherKey);
    EXPECT_EQ(providerCalls, 2);
    EXPECT_EQ(store.availability(), CityViewStore::Availability::Available);
    EXPECT_EQ(renderer->requests.size(), 1u);
}

TEST_F(CityViewStoreTest, AvailabilityFollowsTheKeyProvider)
{
    // Without a provider the store is Unavailable. Setting one gives Unknown and not its answer,
    // because it has not been asked yet.
    CityViewStore fresh(time, {}, nullptr);
    EXPECT_EQ(fresh.availability(), CityViewStore::Availability::Unavailable);
    fresh.setKeyProvider([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    EXPECT_EQ(fresh.availability(), CityViewStore::Availability::Unknown);
    fresh.setKeyProvider({});
    EXPECT_EQ(fresh.availability(), CityViewStore::Availability::Unavailable);
    // Forced to Available so that the change back must come from prepare() itself.
    fresh.setAvailability(CityViewStore::Availability::Available);
    auto task = runTask([&](CancellationToken) -> QCoro::Task<> { co_await fresh.prepare(); });
    EXPECT_EQ(fresh.availability(), CityViewStore::Availability::Unavailable); // no provider
}

TEST_F(CityViewStoreTest, ViewsAskedWhileTheScreensSleepAreTakenOnWakeEachOnce)
{
    load(wideKey); // installs the watch
    // From here loads end without a photograph, and the views are remembered until the displays
    // wake. paneKey is asked twice to show that it is taken once.
    displays.set(true);
    load(paneKey);
    load(otherKey);
    load(paneKey);
    EXPECT_EQ(renderer->requests.size(), 1u);
    displays.set(false);
    // The third request may still be running when it is counted, so the set of captures must be
    // empty too. The extra turns afterwards would let a duplicate appear.
    runUntil([&] { return renderer->requests.size() >= 3 && store.capturing().isEmpty(); });
    runToSeeNothingMoreComes(20);
    ASSERT_EQ(renderer->requests.size(), 3u);
    EXPECT_TRUE(store.photo(paneKey, time.now()));
    EXPECT_TRUE(store.photo(otherKey, time.now()));
}

TEST_F(CityViewStoreTest, WithoutTheCityPageNothingIsPhotographed)
{
    // The fixture's factory reads this flag when the store calls it, so clearing it here still
    // gives the store a null renderer.
    makeRenderer = false;
    LogCapture log;
    load(paneKey);
    EXPECT_TRUE(log.contains(QStringLiteral("window: the city page is missing from the bundle")));
    EXPECT_TRUE(renderer->requests.empty());
}

TEST_F(CityViewStoreTest, AViewIsInFlightOnlyOnceAndMarkedWhileCaptured)
{
    renderer->takes = 30;
    // load() cannot be used here, as it would advance time and finish the first capture. Time
    // stands still instead, which holds the first load inside its 30 s while the second one is
    // made and returns without waiting.
    auto first = spawn([&](CancellationToken) -> QCoro::Task<> { co_await store.loading(paneKey); });
    runUntil([&] { return store.isCapturing(paneKey); });
    EXPECT_TRUE(store.isCapturing(paneKey));
    auto second = spawn([&](CancellationToken) -> QCoro::Task<> { co_await store.loading(paneKey); });
    runUntil([&] { return second.isFinished(); });
    EXPECT_TRUE(second.isFinished()); // the running batch already takes it
    time.advance(30);
    runUntil([&] { return first.isFinished(); });
    EXPECT_FALSE(store.isCapturing(paneKey));
    EXPECT_EQ(renderer->requests.size(), 1u);
}

} // namespace
