// The application model without a room: construction from its settings, the
// observable fields' notifications, the block card's questions and bell.
#include "app_device.h"
#include "board_items.h"

#include "app/support/local_board.h"
#include "core/protocol/pomodoro_rules.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Each test gets its own temporary folder, settings and hand-driven clock. The settings and clock
// outlive any single model, so a second makeModel() call within a test acts like a relaunch with
// whatever the first one stored.
class AppModelTest : public ::testing::Test {
protected:
    // adjust runs last, just before the environment is moved into the model, so a test can add
    // hooks or replace anything set above it.
    std::unique_ptr<AppModel> makeModel(const std::function<void(AppEnvironment &)> &adjust = {})
    {
        AppEnvironment env;
        env.paths = AppPaths{dir.filePath("data")};
        env.defaults = defaults;
        env.keychain = std::make_shared<KeychainStore>(
            std::make_shared<ShutKeychain>(std::make_shared<MemoryKeychain>(), 1000));
        // One object serves as both clock and sleeper, so a single advance() moves the time the
        // model reads and the waits it has pending together.
        env.clock = sleeper;
        env.sleeper = sleeper;
        env.defaultServerURL = QUrl("https://board.example");
        // The hook captures the fixture, so a model must not outlive the test that made it.
        env.ringBell = [this] { ++rings; };
        if (adjust)
            adjust(env);
        return std::make_unique<AppModel>(std::move(env));
    }
    Date now() const { return sleeper->now(); }

    // The folder must stay declared before the settings, because their initializer takes its path
    // from it.
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir.filePath("settings.json"));
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{1800000000});
    int rings = 0;
};

} // namespace

TEST_F(AppModelTest, StartsFromItsSettingsAndTheStarterBoard)
{
    // Settings have to be in place before makeModel(), since these expectations are about what
    // construction picks up.
    defaults->setString(DefaultsKey::onboardingStep, "welcome");
    defaults->setString(DefaultsKey::myDisplayName, "Ada");
    defaults->setBool(DefaultsKey::showsBoardOnDesktop, false);
    // These two keys are expected to be gone from the settings once a model has been built.
    defaults->setString("openInvite", "x");
    defaults->setBool("needsInviteNudge", true);
    auto model = makeModel();
    // The comparison holds only while the clock stands still: the expected board is built from the
    // same instant the model saw.
    EXPECT_EQ(model->board(), LocalBoard::starter(now()));
    EXPECT_EQ(model->editor().liveItemIds().size(), 3);
    EXPECT_EQ(model->editor().author(), PartnerID::a);
    EXPECT_EQ(model->presence().me, PartnerID::a);
    EXPECT_EQ(model->presence().paired, (QSet<PartnerID>{PartnerID::a, PartnerID::b}));
    EXPECT_EQ(model->onboarding(), AppModel::OnboardingStep::welcome);
    EXPECT_EQ(model->myDisplayName(), QStringLiteral("Ada"));
    EXPECT_FALSE(model->showsBoardOnDesktop());
    EXPECT_FALSE(defaults->contains("openInvite"));
    EXPECT_FALSE(defaults->contains("needsInviteNudge"));
    EXPECT_TRUE(QDir(dir.filePath("data/media")).exists());

    // A stored step that matches no known one reads as no onboarding at all, rather than falling
    // back to the first step.
    defaults->setString(DefaultsKey::onboardingStep, "later");
    EXPECT_EQ(makeModel()->onboarding(), std::nullopt);
}

TEST_F(AppModelTest, ServerUrlFallsBackToTheDefault)
{
    // The model is built once, before any address is stored, so every row also shows that
    // serverURL() reads the settings afresh on each call.
    auto model = makeModel();
    struct Case {
        const char *stored;
        const char *used;
    };
    // Parsing as a URL is not enough: the file address is well formed, yet the default is still
    // used.
    for (const Case c :
         {Case{"https://other.example/base", "https://other.example/base"},
          Case{"not a url", "https://board.example"}, Case{"file:///etc/passwd", "https://board.example"},
          Case{"", "https://board.example"}}) {
        SCOPED_TRACE(c.stored);
        defaults->setString(DefaultsKey::serverURL, c.stored);
        EXPECT_EQ(model->serverURL(), QUrl(c.used));
    }
}

TEST_F(AppModelTest, LaunchAtLoginIsOfferedOnce)
{
    int registrations = 0;
    bool enabled = false;
    const auto adjust = [&](AppEnvironment &env) {
        env.isLaunchAtLoginEnabled = [&] { return enabled; };
        env.enableLaunchAtLogin = [&]() -> std::optional<QString> {
            ++registrations;
            enabled = true;
            return std::nullopt;
        };
    };
    // The model is a temporary and is gone by the end of the statement; only the settings carry
    // the fact of the offer to the next one.
    makeModel(adjust)->start();
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(defaults->boolValue(DefaultsKey::didOfferLaunchAtLogin), true);
    // With the hook reporting false again, the stored flag alone keeps the second start from
    // registering.
    enabled = false; // the person turned it off since
    makeModel(adjust)->start();
    EXPECT_EQ(registrations, 1);
    runPostedWork(); // what the models left on the loop runs before the test ends
}

TEST_F(AppModelTest, StoresNotifyOnlyOnChangeAndRunTheirActions)
{
    auto model = makeModel();
    QSignalSpy board(model.get(), &AppModel::boardChanged);
    QSignalSpy desktop(model.get(), &AppModel::showsBoardOnDesktopChanged);
    QSignalSpy names(model.get(), &AppModel::partnerNamesChanged);
    QSignalSpy onboarding(model.get(), &AppModel::onboardingChanged);
    QSignalSpy requests(model.get(), &AppModel::editorRequestChanged);

    // Each store is given the value it already holds. With fresh settings, the board shows on the
    // desktop and there is no onboarding step.
    model->adopt(model->board());
    model->setShowsBoardOnDesktop(true);
    model->setOnboarding(std::nullopt);
    EXPECT_EQ(board.count(), 0);
    EXPECT_EQ(desktop.count(), 0);
    EXPECT_EQ(onboarding.count(), 0);

    model->setShowsBoardOnDesktop(false);
    EXPECT_EQ(defaults->boolValue(DefaultsKey::showsBoardOnDesktop), false);
    model->setOnboarding(AppModel::OnboardingStep::bringThemOver);
    EXPECT_EQ(defaults->string(DefaultsKey::onboardingStep), QStringLiteral("bringThemOver"));
    // The name is trimmed once, then reaches the settings, the partner names and presence under
    // slot a, with a single names notification.
    model->setMyDisplayName(QStringLiteral("  Ada \n"));
    EXPECT_EQ(defaults->string(DefaultsKey::myDisplayName), QStringLiteral("Ada"));
    EXPECT_EQ(model->partnerNames().value(PartnerID::a), QStringLiteral("Ada"));
    EXPECT_EQ(model->presence().names.value(PartnerID::a), QStringLiteral("Ada"));
    // A request is a counter rather than a state, so two identical calls notify twice and leave it
    // at 2.
    model->requestEditor();
    model->requestEditor();
    EXPECT_EQ(desktop.count(), 1);
    EXPECT_EQ(onboarding.count(), 1);
    EXPECT_EQ(names.count(), 1);
    EXPECT_EQ(requests.count(), 2);
    EXPECT_EQ(model->editorRequest(), 2);
}

TEST_F(AppModelTest, SlotNamesNeverRepeatMine)
{
    struct Case {
        const char *mine;
        const char *theirs;
        QHash<PartnerID, QString> names;
    };
    // The first argument, slot b, is mine, so the other name goes to slot a. In the second row "
    // Ada " and "ADA" match once trimmed and compared without case, so theirs is dropped and slot
    // a gets no entry. Blank names get none either.
    const Case cases[] = {
        {"Ada", "Bo", {{PartnerID::b, "Ada"}, {PartnerID::a, "Bo"}}},
        {" Ada ", "ADA", {{PartnerID::b, "Ada"}}},
        {"", "  Bo\n", {{PartnerID::a, "Bo"}}},
        {"  ", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.theirs);
        EXPECT_EQ(AppModel::names(PartnerID::b, c.mine, c.theirs), c.names);
    }
    EXPECT_TRUE(AppModel::isSameName("", "  "));
    // Case is ignored but accents are not, so these stay two different names.
    EXPECT_FALSE(AppModel::isSameName("Zoë", "Zoe"));
}

TEST_F(AppModelTest, BlockCardQuestionsAndTheBell)
{
    auto model = makeModel();
    struct Case {
        const char *name;
        // A function rather than a value, because the clock moves with every row and the start is
        // known only inside the loop.
        std::function<PomodoroPayload(Date)> payload; // given the start
        double later;
        bool toJoin;
        bool rung;
    };
    // A block can be joined only while it runs, was started by the other slot and has not been
    // joined by mine. At 60 seconds a 25-minute block (1500 seconds) is still running; at 26 * 60
    // = 1560 it is a minute past its end, so it has rung and can no longer be joined.
    const Case cases[] = {
        {"the other person's running block",
         [](Date t) { return PomodoroRules::started(25, PartnerID::b, t); }, 60, true, false},
        {"my own block", [](Date t) { return PomodoroRules::started(25, PartnerID::a, t); }, 60, false,
         false},
        {"already shared",
         [](Date t) {
             return PomodoroRules::joined(PomodoroRules::started(25, PartnerID::b, t), PartnerID::a, t);
         },
         60, false, false},
        {"time is up", [](Date t) { return PomodoroRules::started(25, PartnerID::b, t); }, 26 * 60, false,
         true},
        {"resting", [](Date) { return PomodoroPayload{}; }, 60, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Date started = now();
        model->adopt(boardWith({blockCardItem(started, c.payload(started))}, started));
        sleeper->advance(c.later);
        const auto join = model->blockToJoin();
        EXPECT_EQ(join.has_value(), c.toJoin);
        if (join) {
            // No partner name was set, so the wording falls back to this phrase.
            EXPECT_EQ(join->first, QStringLiteral("your person"));
        }
        EXPECT_EQ(model->blockHasRung(), c.rung);
    }

    const Date at = now();
    // The bell rings once per block end, and only for those taking part.
    const BoardItem mine = blockCardItem(at, PomodoroRules::started(25, PartnerID::a, at));
    model->blockRang(mine);
    model->blockRang(mine);
    EXPECT_EQ(rings, 1);
    // Same start but 30 minutes, so the end moves from 1500 to 1800 seconds after it. A new end
    // counts as a new block and rings again.
    const BoardItem restarted = blockCardItem(at, PomodoroRules::started(30, PartnerID::a, at));
    model->blockRang(restarted);
    EXPECT_EQ(rings, 2);
    const BoardItem theirs = blockCardItem(at, PomodoroRules::started(40, PartnerID::b, at));
    model->blockRang(theirs);
    EXPECT_EQ(rings, 2);
    // The other person's block stays silent here, yet its end is still recorded as the last one
    // handled.
    EXPECT_EQ(model->lastBlockRang(), PomodoroRules::endsAt(*theirs.payload.pomodoro()));
}

TEST_F(AppModelTest, WithoutATokenBlockActionsActForSlotA)
{
    auto model = makeModel();
    const BoardItem card = blockCardItem(now());
    model->adopt(boardWith({card}, now()));
    // Puts the edit one second after the card's own time, so the updatedAt check below can tell
    // the edited card from the adopted one.
    sleeper->advance(1);
    // A length of 0 is raised to the one-minute minimum, as the minutes check below shows.
    model->block(AppModel::BlockAction::start(0), *model->blockCard());
    // The edit may land only after the event loop has run, so the test waits for the phase to
    // change, and stops here if it never does because the later checks read the started card.
    ASSERT_TRUE(
        runUntil([&] { return model->blockCard()->payload.pomodoro()->phase == PomodoroPhase::block; }));
    const BoardItem started = *model->blockCard();
    EXPECT_EQ(started.author, PartnerID::a);
    EXPECT_EQ(started.payload.pomodoro()->startedBy, PartnerID::a);
    EXPECT_EQ(started.payload.pomodoro()->minutes, 1);
    // Card times are kept to the millisecond, so the expected time is cut the same way before
    // comparing.
    EXPECT_EQ(started.updatedAt, Wire::truncatedToMilliseconds(now()));
    EXPECT_EQ(model->heldBatchCount(), 0); // nobody to send it to
}
