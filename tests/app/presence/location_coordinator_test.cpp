/*
 * Checks how a LocationCoordinator combines the system permission with a stored open flag to
 * decide whether it shares, and when it holds a watcher. Permission is set on a fake before
 * construction or changed later through answer(), and fixes are fed into the fake source's stream.
 * Results are read from the coordinator, from the saved settings and from the list of places
 * passed to onChange. Permission changes and fixes arrive through the event loop, so tests wait
 * for them with runUntil, while connect() and disconnect() are checked straight after the call.
 */
#include "app/model/location_coordinator.h"
#include "core/presence/location_watcher.h"
#include "core/support/manual_sleeper.h"

#include "presence_fakes.h"
#include "support/event_loop.h"
#include "support/log_capture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using Status = LocationAuthorization::Status;

namespace {

class LocationCoordinatorTest : public ::testing::Test {
protected:
    // Each coordinator shares the fixture's settings, so a second one sees what the first has
    // saved. The callbacks capture the fixture, so a coordinator must not outlive it. onChange is
    // attached after construction, so nothing reported from the constructor would reach relayed.
    std::unique_ptr<LocationCoordinator> make()
    {
        auto coordinator = std::make_unique<LocationCoordinator>(location.services(), defaults, sleeper,
                                                                 [this] { return sleeper.now(); });
        coordinator->onChange = [this](const std::optional<Here> &here) { relayed.push_back(here); };
        return coordinator;
    }
    // Reads the saved flag and not the coordinator's state, as the two can differ: the flag may be
    // true while sharing is denied or closed.
    std::optional<bool> isOpen() const { return defaults->boolValue(DefaultsKey::locationIsOpen); }

    // Declared before the settings, whose path lies inside it, so the directory is removed only
    // after the fixture has let go of them.
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults =
        std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
    ManualSleeper sleeper{Date{1800000000}};
    FakeLocation location;
    std::vector<std::optional<Here>> relayed;
};

} // namespace

TEST_F(LocationCoordinatorTest, StateAtConstructionRestoreAndConnect)
{
    struct Case {
        const char *name;
        Status status;
        bool open;
        LocationSharing built, restored, connected;
        int requests; // permission requests made by connect()
    };
    // A refusal wins over the saved flag, and a grant shares at once only if the flag is true.
    // When permission has not been asked for, even a true flag gives closed until connect() makes
    // the one request.
    const Case cases[] = {
        {"denied", Status::denied, true, LocationSharing::denied, LocationSharing::denied,
         LocationSharing::denied, 0},
        {"restricted", Status::restricted, false, LocationSharing::denied, LocationSharing::denied,
         LocationSharing::denied, 0},
        {"granted and open", Status::authorizedAlways, true, LocationSharing::sharing,
         LocationSharing::sharing, LocationSharing::sharing, 0},
        {"granted, closed", Status::authorizedAlways, false, LocationSharing::closed, LocationSharing::closed,
         LocationSharing::sharing, 0},
        {"not asked yet", Status::notDetermined, true, LocationSharing::closed, LocationSharing::closed,
         LocationSharing::asking, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake sets the request count back to zero for each row. The status and the flag
        // must both be in place before make(), because the state is checked right after
        // construction.
        location = FakeLocation();
        location.authorization->current = c.status;
        defaults->setBool(DefaultsKey::locationIsOpen, c.open);
        auto coordinator = make();
        EXPECT_EQ(coordinator->sharing(), c.built);
        EXPECT_EQ(coordinator->watcher(), nullptr) << "no watcher before restore";
        coordinator->restore();
        EXPECT_EQ(coordinator->sharing(), c.restored);
        EXPECT_EQ(coordinator->watcher() != nullptr, c.restored == LocationSharing::sharing);
        coordinator->connect();
        EXPECT_EQ(coordinator->sharing(), c.connected);
        EXPECT_EQ(location.authorization->requests, c.requests);
        // connect() saves the wish to share whatever the permission says: the restricted row
        // starts with false and ends with true while still denied.
        EXPECT_EQ(isOpen(), true);
    }
}

TEST_F(LocationCoordinatorTest, SharingRelaysPlacesAndClosingClearsThem)
{
    location.authorization->current = Status::authorizedAlways;
    auto coordinator = make();
    coordinator->connect();
    LocationWatcher *watcher = coordinator->watcher();
    ASSERT_NE(watcher, nullptr);
    coordinator->connect(); // already sharing: no second watcher
    EXPECT_EQ(coordinator->watcher(), watcher);
    // The watcher subscribes to the source asynchronously, so the stream has to exist before
    // back() can be used on it.
    ASSERT_TRUE(runUntil([&] { return location.source->streams.size() == 1; }));

    location.source->streams.back().yield(LocationFix{51.5136, -0.1365, 20, sleeper.now()});
    // An entry may be an empty place, so the wait asks for one that holds a value.
    ASSERT_TRUE(runUntil([&] { return !relayed.empty() && relayed.back(); }));
    EXPECT_EQ(coordinator->here(), relayed.back());
    // The fix at 51.5136 is passed on as 51.51, which is two decimals of latitude.
    EXPECT_NEAR(relayed.back()->lat, 51.51, 1e-9) << "neighbourhood precision by default";

    coordinator->disconnect();
    EXPECT_EQ(coordinator->sharing(), LocationSharing::closed);
    EXPECT_EQ(coordinator->watcher(), nullptr);
    EXPECT_FALSE(coordinator->here());
    // Closing also reports an empty place through onChange, so a listener drops the last one it
    // was given.
    EXPECT_FALSE(relayed.back());
    EXPECT_EQ(isOpen(), false);
}

TEST_F(LocationCoordinatorTest, PermissionWithdrawnOrForgottenWhileSharing)
{
    location.authorization->current = Status::authorizedAlways;
    auto coordinator = make();
    coordinator->connect();
    ASSERT_NE(coordinator->watcher(), nullptr);

    LogCapture log;
    location.authorization->answer(Status::denied);
    ASSERT_TRUE(runUntil([&] { return coordinator->sharing() == LocationSharing::denied; }));
    EXPECT_EQ(coordinator->watcher(), nullptr);
    // No fix was sent in this test, so the entry in relayed comes from the withdrawal itself, and
    // it is empty.
    ASSERT_FALSE(relayed.empty());
    EXPECT_FALSE(relayed.back());
    EXPECT_TRUE(log.contains(QStringLiteral("location denied")));

    // Granted again while the window is still open: sharing resumes by itself.
    location.authorization->answer(Status::authorizedAlways);
    // There is no second connect() here; the saved flag is still true, and that is enough to
    // resume.
    ASSERT_TRUE(runUntil([&] { return coordinator->sharing() == LocationSharing::sharing; }));
    EXPECT_NE(coordinator->watcher(), nullptr);

    // Forgotten: closed, but the window stays open for the next grant.
    location.authorization->answer(Status::notDetermined);
    ASSERT_TRUE(runUntil([&] { return coordinator->sharing() == LocationSharing::closed; }));
    EXPECT_EQ(coordinator->watcher(), nullptr);
    EXPECT_EQ(isOpen(), true);
    EXPECT_TRUE(log.contains(
        QStringLiteral("location permission was forgotten; the window waits to be opened again")));
    // This second grant shows why the flag had to stay true: sharing starts again without the user
    // reopening the window.
    location.authorization->answer(Status::authorizedAlways);
    ASSERT_TRUE(runUntil([&] { return coordinator->sharing() == LocationSharing::sharing; }));
}

TEST_F(LocationCoordinatorTest, PrecisionIsKeptAndReachesTheNextWatcher)
{
    defaults->setString(DefaultsKey::locationPrecision, QStringLiteral("street"));
    location.authorization->current = Status::authorizedAlways;
    auto coordinator = make();
    // Text that matches no known precision falls back to the default and does not fail.
    EXPECT_EQ(coordinator->precision(), HerePrecision::neighbourhood) << "unknown text";
    coordinator->setPrecision(HerePrecision::block);
    // The choice is saved at once, although no watcher exists yet to use it.
    EXPECT_EQ(defaults->string(DefaultsKey::locationPrecision), QStringLiteral("block"));
    EXPECT_EQ(coordinator->watcher(), nullptr);
    coordinator->connect();
    ASSERT_NE(coordinator->watcher(), nullptr);
    EXPECT_EQ(coordinator->watcher()->precision(), HerePrecision::block);
    // A second coordinator built on the same settings reads the saved value back, as one would
    // after a restart.
    EXPECT_EQ(make()->precision(), HerePrecision::block);
}
