/*
 * Drives Permissions, and then a whole AppModel, against a private D-Bus where stub services come
 * and go, so each answer depends on who is on the bus at that moment. PermissionsTest builds
 * Permissions objects over one settings file and records what they report about music. FacesTest
 * extends it with a loopback room and a launched device, whose face updates land in a list. Time
 * comes from manual sleepers, while bus replies arrive in real time and are awaited with runTask
 * or runUntil.
 */
#include "app/model/app_model.h"
#include "app/support/contact_card.h"
#include "app/support/permissions.h"
#include "core/support/manual_sleeper.h"

#include "../model/app_device.h"
#include "presence_fakes.h"
#include "support/log_capture.h"
#include "support/private_bus.h"
#include "support/stub_desktop_service.h"
#include "support/stub_mpris_player.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quillet;
using namespace quillet::test;
using State = Permissions::State;

namespace {

class PermissionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip ends only this function, so a derived SetUp has to check for it before going on.
        QUILLET_SKIP_UNLESS(PrivateBus::available() && StubMprisPlayer::available(),
                            "needs dbus-daemon and /usr/bin/python3 with python3-dbus");
        ASSERT_TRUE(bus.start());
    }
    // Objects made in one test share the defaults, so a choice stored through one is read by the
    // next. The callback is attached after construction and captures the fixture.
    std::unique_ptr<Permissions> make(bool hasRunBefore)
    {
        auto permissions = std::make_unique<Permissions>(hasRunBefore, defaults, bus.connection(), sleeper);
        permissions->onMusicChange = [this](bool on) { musicChanges.push_back(on); };
        return permissions;
    }
    // Takes the operation as a member pointer so that one helper serves the music and the
    // notification calls. ASSERT_TRUE needs a void function, and its failure leaves this helper,
    // not the calling test.
    void await(QCoro::Task<> (Permissions::*operation)(), Permissions &permissions)
    {
        ASSERT_TRUE(runTask([&](CancellationToken) { return (permissions.*operation)(); }).isFinished());
    }

    PrivateBus bus;
    QTemporaryDir dir;
    // Declared after dir because its initializer asks dir for the path.
    std::shared_ptr<UserDefaults> defaults =
        std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
    ManualSleeper sleeper{Date{1800000000}};
    std::vector<bool> musicChanges;
};

} // namespace

TEST_F(PermissionsTest, MusicSharingStartsFromTheStoredChoiceElseFromAnEarlierRun)
{
    struct Case {
        const char *name;
        std::optional<bool> stored;
        bool hasRunBefore;
        bool shares;
    };
    // A stored choice beats the earlier run: with false stored and hasRunBefore true, sharing
    // stays off. Only with nothing stored does hasRunBefore decide.
    const Case cases[] = {
        {"first run", std::nullopt, false, false},
        {"ran before", std::nullopt, true, true},
        {"stored off wins", false, true, false},
        {"stored on", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Construction writes the resolved value back, as the check on defaults below shows.
        // Without this removal, "ran before" would find the false left by "first run" and fail.
        defaults->remove(DefaultsKey::sharesMusic);
        if (c.stored)
            defaults->setBool(DefaultsKey::sharesMusic, *c.stored);
        auto permissions = make(c.hasRunBefore);
        EXPECT_EQ(permissions->sharesMusic(), c.shares);
        EXPECT_EQ(defaults->boolValue(DefaultsKey::sharesMusic), c.shares);
        // (no player runs here: shared music waits for one)
        EXPECT_EQ(permissions->music(), c.shares ? State::ask : State::off);
    }
    EXPECT_TRUE(musicChanges.empty()) << "resolving the start value reports nothing";

    defaults->remove(DefaultsKey::sharesMusic);
    auto permissions = make(false);
    // Sharing is already off here, so setting it to false is no change and must not reach the
    // callback. The later switch to true is reported once and stored.
    permissions->setSharesMusic(false);
    EXPECT_TRUE(musicChanges.empty());
    permissions->setSharesMusic(true);
    EXPECT_EQ(musicChanges, std::vector<bool>{true});
    EXPECT_EQ(defaults->boolValue(DefaultsKey::sharesMusic), true);
}

TEST_F(PermissionsTest, APlayerConsentsWhenItsBusNameAnswers)
{
    auto permissions = make(false);
    StubMprisPlayer player(QStringLiteral("vlc"), bus.address(), bus.connection());
    ASSERT_TRUE(player.start());

    // The player is already on the bus, so an empty list shows that the refresh held back because
    // sharing is off, not because it found nobody.
    await(&Permissions::refreshMusic, *permissions);
    EXPECT_TRUE(permissions->players().isEmpty()) << "no checks while music is not shared";

    // Asking switches sharing on as well as checking players, which is why the callback list gains
    // one true.
    await(&Permissions::askMusic, *permissions);
    EXPECT_TRUE(permissions->sharesMusic());
    EXPECT_EQ(musicChanges, std::vector<bool>{true});
    // The "vlc" stub is filed under this source; the other source has no entry at all rather than
    // an "off" state.
    EXPECT_EQ(permissions->players().value(MusicSource::appleMusic), State::on);
    EXPECT_FALSE(permissions->players().contains(MusicSource::spotify)) << "not running, not asked";
    EXPECT_EQ(permissions->music(), State::on);
    ASSERT_TRUE(runUntil([&] { return permissions->checking().isEmpty(); }));
}

// Shared music is "on" only while a player here answers: with none running
// the row has nothing to say "on" about, and says so instead.
TEST_F(PermissionsTest, MusicIsOnOnlyWhileAPlayerAnswers)
{
    auto permissions = make(false);
    await(&Permissions::askMusic, *permissions);
    EXPECT_TRUE(permissions->sharesMusic());
    EXPECT_EQ(permissions->music(), State::ask) << "no player runs";
    EXPECT_TRUE(permissions->musicPlayerMissing());

    {
        // The player lives only in this block, so the checks after it see a bus without one.
        StubMprisPlayer player(QStringLiteral("vlc"), bus.address(), bus.connection());
        ASSERT_TRUE(player.start());
        await(&Permissions::refreshMusic, *permissions);
        ASSERT_TRUE(runUntil([&] { return permissions->checking().isEmpty(); }));
        EXPECT_EQ(permissions->music(), State::on);
        EXPECT_FALSE(permissions->musicPlayerMissing());
        player.quit();
    }
    // No refresh is called after quit(), so the state must already have followed the player's
    // departure.
    EXPECT_EQ(permissions->music(), State::ask) << "the player has gone";
    EXPECT_TRUE(permissions->musicPlayerMissing());
    permissions->setSharesMusic(false);
    EXPECT_EQ(permissions->music(), State::off);
    EXPECT_FALSE(permissions->musicPlayerMissing()) << "not shared: the row offers to turn it on";
}

TEST_F(PermissionsTest, NotificationsAreOnWhenANotificationServerAnswers)
{
    auto permissions = make(false);
    // Missing means looked for and not found, so it stays false until the first refresh has ended.
    EXPECT_FALSE(permissions->notificationServerMissing()) << "not looked yet";
    QSignalSpy changes(permissions.get(), &Permissions::notificationsChanged);
    await(&Permissions::refreshNotifications, *permissions);
    EXPECT_EQ(permissions->notifications(), State::ask);
    // The rows hear that no server answers: they say so instead of offering "turn on".
    EXPECT_TRUE(permissions->notificationServerMissing());
    EXPECT_EQ(changes.count(), 1);

    // The server joins the bus after the failed look, so the same object has to move from ask to
    // on when it asks again.
    auto server = StubDesktopService::notifications(bus.address(), bus.connection());
    ASSERT_TRUE(server.start());
    LogCapture log;
    await(&Permissions::askNotifications, *permissions);
    EXPECT_EQ(permissions->notifications(), State::on);
    EXPECT_FALSE(permissions->notificationServerMissing());
    EXPECT_TRUE(log.contains(QStringLiteral("notifications granted: true")));

    permissions->open(Permissions::Pane::notifications);
    EXPECT_TRUE(
        log.contains(QStringLiteral("no notifications settings pane on this system; nothing opened")));
}

class FacesTest : public PermissionsTest {
protected:
    void SetUp() override
    {
        PermissionsTest::SetUp();
        // When the base SetUp skipped, no bus was started; going on would start a room for
        // nothing.
        if (IsSkipped())
            return;
        ASSERT_TRUE(room.start());
        // Has to be set before launch(), which builds the model from the adjusted environment.
        device.adjust = [this](AppEnvironment &env) {
            env.location = location.services();
            env.systemBus = bus.connection();
            // Keeps each face with its slot, so a test can check both how many were set and for
            // whom.
            env.setFace = [this](const std::optional<QImage> &face, PartnerID slot) {
                faces.push_back({face, slot});
            };
        };
    }

    LoopbackRoom room;
    QNetworkAccessManager network;
    std::shared_ptr<ManualSleeper> clock = std::make_shared<ManualSleeper>(Date{1800000000});
    // Holds on to the room, clock and network declared above, so they must be constructed first
    // and destroyed last.
    AppDevice device{room, clock, network, QStringLiteral("faces")};
    FakeLocation location;
    std::vector<std::pair<std::optional<QImage>, PartnerID>> faces;
};

TEST_F(FacesTest, MyFaceComesFromMyAccountsPicture)
{
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString iconFile = dir.filePath(QStringLiteral("face.png"));
    ASSERT_TRUE(picture.save(iconFile));
    // The padded name checks trimming: "  Ada Lovelace " has to come back from meCard() without
    // its outer spaces.
    auto accounts = StubDesktopService::accounts(::getuid(), QStringLiteral("  Ada Lovelace "), iconFile,
                                                 bus.address(), bus.connection());
    ASSERT_TRUE(accounts.start());

    const ContactCard cards(bus.connection(), ::getuid());
    const auto me = cards.meCard();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->name, QStringLiteral("Ada Lovelace"));
    EXPECT_FALSE(cards.card(QStringLiteral("Ada Lovelace"))) << "no address book for the other person";
    // The stub serves one user id, so asking for the next id finds no account and gives no card.
    EXPECT_FALSE(ContactCard(bus.connection(), ::getuid() + 1).meCard());

    AppModel &model = device.launch(); // start() refreshes the faces
    EXPECT_EQ(model.contactsAccess(), ContactCard::Access::authorized);
    // One entry means that only my slot was touched; the partner's face is not set from this
    // machine's account.
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces.front().second, PartnerID::a);
    ASSERT_TRUE(faces.front().first);
    // PNG is lossless, so a pixel inside the picture must still be exactly red.
    EXPECT_EQ(faces.front().first->pixelColor(3, 3), QColor(Qt::red));
}

TEST_F(FacesTest, WithoutAccountsServiceNothingChanges)
{
    // The launch already refreshes once, and the explicit call repeats it: neither may set a face,
    // not even an empty one.
    AppModel &model = device.launch();
    model.refreshFaces();
    EXPECT_EQ(model.contactsAccess(), ContactCard::Access::notDetermined);
    EXPECT_TRUE(faces.empty());
}
