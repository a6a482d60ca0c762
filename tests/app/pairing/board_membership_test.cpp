// Two application models pairing through the loopback server (pairing
// endpoints and room on one port) on virtual time: starting, sharing, joining
// by link and by code, choosing a seat, names, links the system opens,
// releasing and leaving.
#include "app/model/app_device.h"
#include "app/model/board_items.h"

#include "app/pairing/board_membership.h"
#include "app/pairing/invite_link.h"
#include "app/support/local_board.h"
#include "support/log_capture.h"
#include "support/loopback_pairing.h"

#include "app/editor/board_editor.h"
#include "app/media/app_media.h"
#include "core/outbox/durable_outbox.h"
#include "core/support/event_loop_turn.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using Phase = BoardMembership::PairingPhase;
using Door = BoardMembership::JoinDoor;
using Status = PairingJoined::Status;

namespace {

constexpr double start = 1800000000;

// A keyring that forgets to delete the token the first time it is asked.
class FaultyKeychain final : public KeychainAccess {
public:
    FaultyKeychain(std::shared_ptr<KeychainAccess> inner, int ignoredRemovals)
        : m_inner(std::move(inner)), m_ignoredRemovals(ignoredRemovals)
    {
    }
    QCoro::Task<ItemRead> read(QString account) override { return m_inner->read(std::move(account)); }
    QCoro::Task<int> write(QString account, QByteArray data) override
    {
        return m_inner->write(std::move(account), std::move(data));
    }
    QCoro::Task<> remove(QString account) override
    {
        if (account == KeychainStore::tokenAccount && m_ignoredRemovals > 0) {
            --m_ignoredRemovals;
            return []() -> QCoro::Task<> { co_return; }();
        }
        return m_inner->remove(std::move(account));
    }

private:
    std::shared_ptr<KeychainAccess> m_inner;
    int m_ignoredRemovals;
};

// A keyring that is locked: a write of the token sits on an unlock prompt
// for up to 40 s (virtual time) and fails if nobody answers it; once the
// keyring is opened, a write still waiting there goes through to the real
// keyring, as an answered prompt lets it.
class LockedKeychain final : public KeychainAccess {
public:
    LockedKeychain(std::shared_ptr<KeychainAccess> inner, std::shared_ptr<ManualSleeper> sleeper)
        : m_inner(std::move(inner)), m_sleeper(std::move(sleeper))
    {
    }
    QCoro::Task<ItemRead> read(QString account) override { return m_inner->read(std::move(account)); }
    QCoro::Task<int> write(QString account, QByteArray data) override
    {
        if (account == KeychainStore::tokenAccount) {
            for (int waited = 0; locked; ++waited) {
                if (waited == 40)
                    co_return 7;
                auto prompting = m_sleeper->sleep(1);
                co_await prompting;
            }
        }
        auto writing = m_inner->write(account, std::move(data));
        const int status = co_await writing;
        if (account == KeychainStore::tokenAccount && status == 0)
            ++tokensStored;
        co_return status;
    }
    QCoro::Task<> remove(QString account) override { return m_inner->remove(std::move(account)); }

    bool locked = true;
    int tokensStored = 0;

private:
    std::shared_ptr<KeychainAccess> m_inner;
    std::shared_ptr<ManualSleeper> m_sleeper;
};

class BoardMembershipTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(room.start()); }

    // A computer that has launched, never paired, and settled its first-run check.
    AppModel &launched(AppDevice &device, const QString &name = {})
    {
        AppModel &model = device.launch();
        EXPECT_TRUE(runUntil([&] { return !model.isSettling() && pairing.requests("/handoff").size() > 0; }));
        runUntil([&] { return !model.isSettling(); });
        if (!name.isEmpty())
            model.setMyDisplayName(name);
        return model;
    }

    template <class F> auto await(F call)
    {
        auto handle = runTask([call](CancellationToken) { return call(); });
        EXPECT_TRUE(handle.isFinished());
        return handle.resultNow();
    }

    bool join(AppModel &model, Door door, std::optional<PartnerID> seat = std::nullopt, bool quietly = false)
    {
        return await([&model, door, seat, quietly] { return model.membership().join(door, seat, quietly); });
    }

    // A: a started board, connected.
    AppModel &startedA()
    {
        AppModel &model = launched(a, QStringLiteral("Ana"));
        await([&model] { return model.membership().startOurBoard(); });
        EXPECT_TRUE(a.connected());
        return model;
    }

    QString coupleOf(const AppModel &model) const
    {
        return model.token() ? model.token()->coupleId() : QString();
    }

    LoopbackRoom room;
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{start});
    LoopbackPairing pairing{room, [s = sleeper] { return s->now().secondsSince1970 * 1000; }};
    QNetworkAccessManager network;
    AppDevice a{room, sleeper, network, QStringLiteral("a")};
    AppDevice b{room, sleeper, network, QStringLiteral("b")};
    AppDevice c{room, sleeper, network, QStringLiteral("c")};
};

} // namespace

// The whole road: A starts a board and shares its link, B pastes the message
// and joins, both see the arrival, and a note A sends reaches B's board.
TEST_F(BoardMembershipTest, TwoComputersPairByLinkAndKeepOneBoard)
{
    AppModel &ana = startedA();
    BoardMembership &anaPairing = ana.membership();
    ASSERT_TRUE(ana.token());
    EXPECT_EQ(ana.token()->partner(), PartnerID::a);
    EXPECT_EQ(anaPairing.pairing(), Phase::idle());
    EXPECT_EQ(ana.onboarding(), AppModel::OnboardingStep::bringThemOver);
    ASSERT_TRUE(ana.boardLink());
    EXPECT_EQ(ana.boardLink()->coupleId, coupleOf(ana));
    EXPECT_EQ(a.environment().defaults->string(QStringLiteral("pairedCoupleId")), coupleOf(ana));
    const QString inviteId = ana.boardLink()->inviteId;
    EXPECT_EQ(anaPairing.shareURL(), QUrl("https://quillet.app/for/ana?i=" + inviteId));
    EXPECT_EQ(anaPairing.comeBackLink(), std::nullopt);

    AppModel &ben = launched(b, QStringLiteral("Ben"));
    const QString message = anaPairing.shareMessage(std::nullopt);
    EXPECT_EQ(message, "i made us a little board \U0001F48C\nhttps://quillet.app/for/ana?i=" + inviteId);
    const auto pasted = InviteLink::inviteIdFromPastedText("look!\n" + message + "\n");
    ASSERT_EQ(pasted, inviteId);
    EXPECT_TRUE(join(ben, Door::link(*pasted)));

    ASSERT_TRUE(ben.token());
    EXPECT_EQ(ben.token()->partner(), PartnerID::b);
    EXPECT_EQ(coupleOf(ben), coupleOf(ana));
    EXPECT_EQ(ben.membership().pairing(), Phase::idle());
    ASSERT_TRUE(ben.membership().arrival());
    EXPECT_EQ(ben.membership().arrival()->partnerName, QStringLiteral("Ana"));
    EXPECT_EQ(ben.membership().arrival()->status, Status::joined);
    EXPECT_EQ(ben.onboarding(), AppModel::OnboardingStep::welcome);
    EXPECT_EQ(ben.partnerDisplayName(), QStringLiteral("Ana"));
    EXPECT_EQ(ben.editor().author(), PartnerID::b);
    ASSERT_TRUE(ben.boardLink());
    EXPECT_EQ(ben.boardLink()->url, "https://quillet.app/for/someone?i=" + inviteId);
    ASSERT_TRUE(b.connected());

    // The room tells A that B's seat is now taken: banner and next card.
    ASSERT_TRUE(runUntil([&] { return ana.onboarding() == AppModel::OnboardingStep::makeItYours; }));
    ASSERT_TRUE(anaPairing.arrival());
    EXPECT_EQ(anaPairing.arrival()->partnerName, QString());
    EXPECT_EQ(anaPairing.shareMessage(std::nullopt).section(u'\n', 0, 0), "our board \U0001F48C");

    // One board: what A sends shows on B.
    const BoardItem note = noteItem(sleeper->now());
    ana.editor().stageUpsert(note, true);
    a.sendDraft();
    ASSERT_TRUE(runUntil([&] {
        return std::any_of(ben.board().items.begin(), ben.board().items.end(),
                           [&](const BoardItem &item) { return item.id == note.id; });
    }));

    // The banners go 6 s after they were raised.
    sleeper->advance(BoardMembership::arrivalBannerSeconds);
    EXPECT_TRUE(runUntil([&] { return !ben.membership().arrival() && !anaPairing.arrival(); }));
}

// By code, with both seats taken: the server asks who this computer is, and
// the same code is claimed again with the chosen seat.
// The moment a board is made, before the room has said anything, the
// presence already holds the starter: their seat, their name, and nobody else.
TEST_F(BoardMembershipTest, AStartedBoardShowsItsStarterAtOnce)
{
    for (const QString &name : {QStringLiteral("Ana"), QString()}) {
        AppDevice device{room, sleeper, network, QStringLiteral("start-") + name};
        AppModel &model = launched(device, name);
        std::optional<BoardPresence> atStart;
        QObject::connect(&model.membership(), &BoardMembership::pairingChanged, &model, [&] {
            if (model.token() && model.membership().pairing() == Phase::idle() && !atStart)
                atStart = model.presence();
        });
        await([&model] { return model.membership().startOurBoard(); });
        ASSERT_TRUE(atStart) << name.toStdString();
        EXPECT_EQ(atStart->me, PartnerID::a);
        EXPECT_EQ(atStart->names.value(PartnerID::a), name);
        EXPECT_EQ(atStart->name(PartnerID::a), name.isEmpty() ? QStringLiteral("you") : name);
        EXPECT_TRUE(atStart->isPaired(PartnerID::a));
        EXPECT_FALSE(atStart->isPaired(PartnerID::b));
        EXPECT_EQ(atStart->name(PartnerID::b), QStringLiteral("your person"));
    }
}

TEST_F(BoardMembershipTest, PairByCodeThenChooseAPersonAndReclaimAs)
{
    AppModel &ana = startedA();
    const auto code = await([&ana] { return ana.membership().mintShareCode(); });
    ASSERT_TRUE(code);
    EXPECT_EQ(ana.membership().shareCode(), code);
    EXPECT_EQ(ana.membership().liveShareCode(), code);
    EXPECT_FALSE(ana.membership().isMintingCode());

    AppModel &ben = launched(b, QStringLiteral("Ben"));
    EXPECT_TRUE(join(ben, Door::code(code->code.left(3) + " - " + code->code.mid(3))));
    EXPECT_EQ(ben.token()->partner(), PartnerID::b);
    EXPECT_EQ(ben.boardLink(), std::nullopt) << "a code keeps no link";

    // Ben's second computer.
    const auto second = await([&ana] { return ana.membership().mintShareCode(); });
    AppModel &benToo = launched(c);
    QSignalSpy phases(&benToo.membership(), &BoardMembership::pairingChanged);
    EXPECT_FALSE(join(benToo, Door::code(second->code)));
    const PairingPeople people{{{PartnerID::a, "Ana"}, {PartnerID::b, "Ben"}}, PartnerID::b};
    EXPECT_EQ(benToo.membership().pairing(), Phase::choosing(people, Door::code(second->code)));
    EXPECT_FALSE(benToo.token());

    EXPECT_TRUE(join(benToo, benToo.membership().pairing().door, PartnerID::b));
    EXPECT_EQ(benToo.token()->partner(), PartnerID::b);
    EXPECT_EQ(benToo.membership().arrival()->status, Status::rejoined);
    EXPECT_EQ(benToo.onboarding(), std::nullopt) << "a rejoin shows no welcome";
    const auto claims = pairing.requests("/codes/" + second->code + "/claim");
    ASSERT_EQ(claims.size(), 2);
    EXPECT_FALSE(QJsonDocument::fromJson(claims[0].body).object().contains("as"));
    EXPECT_EQ(QJsonDocument::fromJson(claims[1].body).object().value("as"), QStringLiteral("b"));
    EXPECT_EQ(phases.count(), 4); // working, choosing, working, idle
}

// Every failed join says why in the phase and leaves nothing half-paired.
TEST_F(BoardMembershipTest, FailedJoinsSetTheirSentenceAndChangeNothing)
{
    LogCapture log;
    AppModel &ben = launched(b, QStringLiteral("Ben"));
    const QString invited = "for-us~" + QString(16, u'0');
    const QString malformedToken =
        R"({"token":"nope","coupleId":"c","partnerName":"","slot":"b","status":"joined"})";
    struct Case {
        const char *what;
        Door door;
        std::optional<LoopbackHttpServer::Response> answer; // none: the server's own answer
        QString sentence;
        bool sent;
    };
    const Case cases[] = {
        {"five digits", Door::code("12345"), std::nullopt, "a code is six digits.", false},
        {"not an invite id", Door::link("../couples/x/partner"), std::nullopt,
         "that link was replaced \u2014 ask them for the new one \U0001F48C", false},
        {"unknown code", Door::code("999999"), std::nullopt,
         "those digits don't match a board. check them with them?", true},
        {"unknown link", Door::link(invited), std::nullopt,
         "that link was replaced \u2014 ask them for the new one \U0001F48C", true},
        {"rate limited", Door::code("111111"),
         LoopbackHttpServer::Response::json(R"({"code":"rate_limited"})", 429),
         "a few too many wrong codes just now. give it a little while?", true},
        {"server error page", Door::link(invited), LoopbackHttpServer::Response::withStatus(502, "<html>"),
         "the board didn't answer just then. try again in a moment?", true},
        {"not JSON", Door::link(invited), LoopbackHttpServer::Response::json("ok"),
         "the board didn't answer just then. try again in a moment?", true},
        {"missing keys", Door::link(invited), LoopbackHttpServer::Response::json(R"({"token":"x"})"),
         "the board didn't answer just then. try again in a moment?", true},
        {"malformed token", Door::link(invited), LoopbackHttpServer::Response::json(malformedToken.toUtf8()),
         "that didn't work just then. try again in a moment?", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer)
            pairing.answerNext("/claim", *c.answer);
        const qsizetype before = pairing.requests().size();
        EXPECT_FALSE(join(ben, c.door));
        EXPECT_EQ(ben.membership().pairing(), Phase::failed(c.sentence));
        EXPECT_EQ(pairing.requests().size() - before, c.sent ? 1 : 0);
        EXPECT_FALSE(ben.token());
        EXPECT_FALSE(ben.boardLink());
        EXPECT_FALSE(b.environment().defaults->contains(QStringLiteral("pairedCoupleId")));
    }
    EXPECT_TRUE(log.contains("com.hallowby.plimsy.app: join failed: "));

    // No server at all on a working network: it says so, and a quiet join never shows "working".
    room.stop();
    QSignalSpy phases(&ben.membership(), &BoardMembership::pairingChanged);
    ben.membership().setPairing(Phase::idle());
    EXPECT_FALSE(join(ben, Door::code("123456"), std::nullopt, true));
    EXPECT_EQ(ben.membership().pairing(),
              Phase::failed("you're online, but the board isn't answering. try again in a little while?"));
    EXPECT_EQ(phases.count(), 2); // idle, then failed: never working
}

// The first-run check finds an invite waiting and joins it quietly: no
// "working" phase, but the computer is on the board afterwards.
TEST_F(BoardMembershipTest, AnInviteWaitingAtFirstRunIsJoinedQuietly)
{
    AppModel &ana = startedA();
    pairing.setHandoffInvite(ana.boardLink()->inviteId);
    AppModel &ben = b.launch();
    QSignalSpy phases(&ben.membership(), &BoardMembership::pairingChanged);
    ASSERT_TRUE(runUntil([&] { return ben.token().has_value() && !ben.isSettling(); }));
    EXPECT_EQ(coupleOf(ben), coupleOf(ana));
    EXPECT_EQ(phases.count(), 0);
    EXPECT_EQ(ben.onboarding(), AppModel::OnboardingStep::welcome);
    const auto handoff = pairing.requests("/handoff").last();
    EXPECT_EQ(handoff.header("x-plm-client"), QByteArray("mac/1.0"));
    EXPECT_TRUE(handoff.header("authorization").isEmpty());
    EXPECT_TRUE(handoff.body.isEmpty());
}

// Claiming the board this computer is already on keeps everything as it is.
TEST_F(BoardMembershipTest, ClaimingTheOwnBoardAgainChangesNothing)
{
    AppModel &ana = startedA();
    const auto client = ana.syncClient();
    const auto link = ana.boardLink();
    const auto token = ana.token();
    EXPECT_TRUE(join(ana, Door::link(link->inviteId)));
    EXPECT_EQ(ana.membership().arrival()->status, Status::already);
    EXPECT_EQ(ana.token(), token);
    EXPECT_EQ(ana.syncClient(), client) << "no reconnection";
    EXPECT_EQ(ana.boardLink(), link);
    EXPECT_EQ(ana.onboarding(), AppModel::OnboardingStep::bringThemOver);

    // Starting a board while holding a token does nothing at all.
    const qsizetype requests = pairing.requests().size();
    await([&ana] { return ana.membership().startOurBoard(); });
    EXPECT_EQ(pairing.requests().size(), requests);
    EXPECT_EQ(ana.token(), token);
}

// A join by link keeps the kept link's scheme and host, without its port.
TEST_F(BoardMembershipTest, AJoinByLinkKeepsTheOriginOfTheKeptLink)
{
    AppModel &ana = startedA();
    pairing.setInviteOrigin(QStringLiteral("https://www.plimsy.app:8443"));
    AppModel &cleo = launched(c);
    await([&cleo] { return cleo.membership().startOurBoard(); });
    ASSERT_TRUE(cleo.boardLink()->url.startsWith("https://www.plimsy.app:8443/"));
    EXPECT_TRUE(join(cleo, Door::link(ana.boardLink()->inviteId)));
    EXPECT_EQ(cleo.boardLink()->url, "https://www.plimsy.app/for/someone?i=" + ana.boardLink()->inviteId);
    EXPECT_EQ(cleo.boardLink()->coupleId, coupleOf(ana));
    EXPECT_EQ(cleo.membership().shareURL(),
              QUrl("https://quillet.app/for/someone?i=" + ana.boardLink()->inviteId));
}

// A locked keyring does not leave a join half done: the computer takes the
// token the server gave at once and connects with it, says within a few
// seconds that the keyring holds nothing yet, and stores the token once the
// keyring opens.
TEST_F(BoardMembershipTest, ALockedKeyringJoinsAtOnceAndStoresTheTokenWhenItOpens)
{
    AppModel &ana = startedA();
    auto locked = std::make_shared<LockedKeychain>(b.secrets, sleeper);
    b.keychainAccess = locked;
    AppModel &ben = launched(b);
    auto joining = spawn([&ben, inviteId = ana.boardLink()->inviteId](CancellationToken) {
        return ben.membership().join(Door::link(inviteId));
    });
    ASSERT_TRUE(runUntil([&] { return joining.isFinished(); }));
    EXPECT_TRUE(joining.resultNow());
    ASSERT_TRUE(ben.token());
    EXPECT_EQ(coupleOf(ben), coupleOf(ana));
    EXPECT_TRUE(b.connected());
    EXPECT_FALSE(ben.tokenOnlyInMemory()); // the keyring still has a moment

    sleeper->advance(BoardMembership::keyringPatienceSeconds);
    ASSERT_TRUE(runUntil([&] { return ben.tokenOnlyInMemory(); }));

    // The keyring opens; the write it sat on fails, the next one takes it.
    locked->locked = false;
    ASSERT_TRUE(runUntil([&] {
        sleeper->advance(1);
        return !ben.tokenOnlyInMemory();
    }));
    auto reading =
        runTask([secrets = b.secrets](CancellationToken) { return KeychainStore(secrets).readToken(); });
    const KeychainStore::ReadResult read = reading.resultNow();
    ASSERT_TRUE(std::holds_alternative<KeychainStore::ReadResult::Found>(read.value));
    EXPECT_EQ(std::get<KeychainStore::ReadResult::Found>(read.value).token, ben.token()->raw());
}

// Leaving while the join's store still sits on the locked keyring's prompt:
// when the keyring opens, that store lands after the leave's removal, and the
// leave must still win. The next start finds no token and shows the first
// run, not a board this computer is off.
TEST_F(BoardMembershipTest, LeavingWhileTheKeyringIsLockedLeavesNoTokenBehind)
{
    AppModel &ana = startedA();
    auto locked = std::make_shared<LockedKeychain>(b.secrets, sleeper);
    b.keychainAccess = locked;
    AppModel &ben = launched(b);
    EXPECT_TRUE(join(ben, Door::link(ana.boardLink()->inviteId)));
    ASSERT_TRUE(ben.token());
    sleeper->advance(BoardMembership::keyringPatienceSeconds);
    ASSERT_TRUE(runUntil([&] { return ben.tokenOnlyInMemory(); }));

    await([&ben] { return ben.membership().leaveBoard(); });
    EXPECT_FALSE(ben.token());

    // The person answers the prompt: the waiting store goes through.
    {
        LogCapture log;
        locked->locked = false;
        ASSERT_TRUE(runUntil([&] {
            sleeper->advance(1);
            return locked->tokensStored > 0;
        }));
        // The leave's removal is made again after it.
        EXPECT_TRUE(runUntil([&] {
            const auto read = await([secrets = b.secrets] { return KeychainStore(secrets).readToken(); });
            return std::holds_alternative<KeychainStore::ReadResult::Empty>(read.value);
        }));
        EXPECT_TRUE(log.contains("the keyring stored a token after it was removed; removing it again"));
    }

    b.quit();
    LogCapture log;
    AppModel &again = b.launch();
    const QString firstRun = QStringLiteral("restoreSession: no token and never paired");
    ASSERT_TRUE(
        runUntil([&] { return log.contains(firstRun) || log.contains("restoreSession: token restored"); }));
    EXPECT_TRUE(log.contains(firstRun));
    EXPECT_FALSE(again.token());
}

// Joining another couple from a paired computer forgets the old board first;
// the same couple again keeps the board on screen.
TEST_F(BoardMembershipTest, JoiningAnotherCoupleForgetsThePreviousBoard)
{
    AppModel &ana = startedA();
    const auto code = await([&ana] { return ana.membership().mintShareCode(); });
    ASSERT_TRUE(code);

    AppModel &cleo = launched(c, QStringLiteral("Cleo"));
    await([&cleo] { return cleo.membership().startOurBoard(); });
    const QString oldCouple = coupleOf(cleo);
    await([&cleo] { return cleo.membership().mintShareCode(); });
    const BoardItem note = noteItem(sleeper->now());
    cleo.editor().stageUpsert(note, true);
    c.sendDraft();

    EXPECT_TRUE(join(cleo, Door::code(code->code)));
    EXPECT_EQ(coupleOf(cleo), coupleOf(ana));
    EXPECT_EQ(cleo.membership().shareCode(), std::nullopt);
    EXPECT_TRUE(std::none_of(cleo.board().items.begin(), cleo.board().items.end(),
                             [&](const BoardItem &item) { return item.id == note.id; }));
    EXPECT_TRUE(cleo.editor().draftOps().empty());
    EXPECT_EQ(cleo.partnerDisplayName(), QStringLiteral("Ana"));
    // The kept link is the old couple's: making sure of a link mints a new one.
    ASSERT_TRUE(cleo.boardLink());
    EXPECT_EQ(cleo.boardLink()->coupleId, oldCouple);
    const auto link = await([&cleo] { return cleo.membership().ensureBoardLink(); });
    ASSERT_TRUE(link);
    EXPECT_EQ(link->coupleId, coupleOf(ana));
}

// Edits the old couple's room has not acknowledged stay that couple's: the
// board joined shows none of them, even before its own room answers.
TEST_F(BoardMembershipTest, TheOldCouplesUnacknowledgedEditsStayOffTheBoardJoined)
{
    AppModel &ana = startedA();
    const auto code = await([&ana] { return ana.membership().mintShareCode(); });
    ASSERT_TRUE(code);

    AppModel &cleo = launched(c, QStringLiteral("Cleo"));
    await([&cleo] { return cleo.membership().startOurBoard(); });
    ASSERT_TRUE(c.connected());
    room.setAckMode(LoopbackRoom::AckMode::skipped);
    const BoardItem note = noteItem(sleeper->now());
    cleo.editor().stageUpsert(note, true);
    c.sendDraft();
    ASSERT_TRUE(runUntil([&] { return cleo.pendingBatches() > 0; }));
    // The room takes the join but says nothing on the new connection yet.
    room.setSilent(true);

    // Every board shown from the moment the couple changes.
    int shownWithTheNote = 0;
    QObject watching;
    QObject::connect(&cleo, &AppModel::boardChanged, &watching, [&] {
        if (coupleOf(cleo) == coupleOf(ana))
            shownWithTheNote += std::any_of(cleo.board().items.begin(), cleo.board().items.end(),
                                            [&](const BoardItem &item) { return item.id == note.id; });
    });
    EXPECT_TRUE(join(cleo, Door::code(code->code)));
    EXPECT_EQ(coupleOf(cleo), coupleOf(ana));
    runToSeeNothingMoreComes(50);
    EXPECT_EQ(shownWithTheNote, 0) << "the old couple's note was laid on the board joined";
}

TEST_F(BoardMembershipTest, NameUploadWaitsForTheLastKeystroke)
{
    AppModel &ana = startedA();
    const auto uploads = [&] { return pairing.requests("/names/self"); };
    const auto nameWaits = [&] {
        const auto &asked = sleeper->requestedDurations();
        return std::count(asked.begin(), asked.end(), BoardMembership::nameUploadDelaySeconds);
    };
    for (const QString &typed : QStringList{"A", "An", "Ana", "Ana B", "Ana Be "}) {
        const auto waitsBefore = nameWaits();
        ana.setMyDisplayName(typed);
        // Each keystroke starts the wait afresh: it has begun before time moves on.
        ASSERT_TRUE(runUntil([&] { return nameWaits() > waitsBefore; }));
        sleeper->advance(0.5);
    }
    EXPECT_TRUE(uploads().isEmpty());
    sleeper->advance(0.3);
    ASSERT_TRUE(runUntil([&] { return uploads().size() == 1; }));
    EXPECT_EQ(QJsonDocument::fromJson(uploads()[0].body).object(), (QJsonObject{{"name", "Ana Be"}}));
    EXPECT_EQ(uploads()[0].header("authorization"), "Bearer " + ana.token()->raw().toUtf8());

    // Trailing blanks only, or blanks alone: nothing to send.
    ana.setMyDisplayName(QStringLiteral("Ana Be  "));
    ana.setMyDisplayName(QStringLiteral("   "));
    sleeper->advance(1);
    runToSeeNothingMoreComes(50);
    EXPECT_EQ(uploads().size(), 1);

    // Without a token the name stays on this computer.
    AppModel &ben = launched(b);
    ben.setMyDisplayName(QStringLiteral("Ben"));
    sleeper->advance(1);
    runToSeeNothingMoreComes(50);
    EXPECT_EQ(uploads().size(), 1);
}

TEST_F(BoardMembershipTest, SharingMessageLinkAndCode)
{
    pairing.setInviteOrigin(QStringLiteral("https://www.plimsy.app:8443"));
    AppModel &ana = startedA();
    BoardMembership &share = ana.membership();
    const QString id = ana.boardLink()->inviteId;
    ana.setMyDisplayName(QStringLiteral("Zoë & Léa"));
    EXPECT_EQ(share.shareURL(), QUrl("https://quillet.app/for/zoe-lea?i=" + id));
    ana.setMyDisplayName(QString());
    EXPECT_EQ(share.shareURL(), QUrl("https://quillet.app/for/someone?i=" + id));

    const auto code = await([&ana] { return ana.membership().mintShareCode(); });
    ASSERT_TRUE(code);
    EXPECT_EQ(share.shareMessage(code),
              "i made us a little board \U0001F48C\nhttps://quillet.app/for/someone?i=" + id +
                  "\n\nor type " + code->code.left(3) + " " + code->code.mid(3) + " in the app");
    PairingShareCode odd = *code;
    odd.code = QStringLiteral("1234567");
    EXPECT_TRUE(share.shareMessage(odd).endsWith("or type 1234567 in the app"));
    sleeper->advance(code->expiresAt / 1000 - sleeper->now().secondsSince1970);
    EXPECT_EQ(share.liveShareCode(), std::nullopt);
    EXPECT_EQ(share.shareMessage(code).count(u'\n'), 1);

    // A link on another host keeps its scheme, host and port.
    pairing.setInviteOrigin(QStringLiteral("http://boards.example.org:8080"));
    await([&ana] { return ana.membership().replaceBoardLink(); });
    ASSERT_TRUE(ana.boardLink());
    EXPECT_NE(ana.boardLink()->inviteId, id);
    EXPECT_EQ(share.shareURL(),
              QUrl("http://boards.example.org:8080/for/someone?i=" + ana.boardLink()->inviteId));
    const auto byOldLink = pairing.requests("/links");
    ASSERT_GE(byOldLink.size(), 2);
    EXPECT_EQ(byOldLink[byOldLink.size() - 2].method, "DELETE");

    // Withdrawing refused: the kept link stays.
    const auto kept = ana.boardLink();
    pairing.answerNext("/links", LoopbackHttpServer::Response::withStatus(500));
    await([&ana] { return ana.membership().replaceBoardLink(); });
    EXPECT_EQ(ana.boardLink(), kept);
    EXPECT_EQ(share.pairing(), Phase::failed("the board didn't answer just then. try again in a moment?"));
}

TEST_F(BoardMembershipTest, ReleasingThePartnerForgetsThem)
{
    AppModel &ana = startedA();
    AppModel &ben = launched(b, QStringLiteral("Ben"));
    ASSERT_TRUE(join(ben, Door::link(ana.boardLink()->inviteId)));
    ASSERT_TRUE(runUntil([&] { return ana.presence().paired.contains(PartnerID::b); }));

    pairing.answerNext("/partner", LoopbackHttpServer::Response::withStatus(500));
    await([&ana] { return ana.membership().releasePartner(); });
    EXPECT_EQ(ana.membership().pairing(),
              Phase::failed("couldn't do that just now \u2014 try again in a moment?"));
    EXPECT_TRUE(ana.presence().paired.contains(PartnerID::b));

    await([&ana] { return ana.membership().releasePartner(); });
    EXPECT_EQ(ana.presence().paired, QSet<PartnerID>{PartnerID::a});
    EXPECT_EQ(ana.partnerDisplayName(), QString());
    EXPECT_TRUE(pairing.couples().value(coupleOf(ana)).seats.value("b").tokens.isEmpty());
}

// Leaving while the server does not answer ends within its 5 s, on the
// starter board with nothing of the board left but its link.
TEST_F(BoardMembershipTest, LeavingOfflineEndsWithinFiveSeconds)
{
    AppModel &ana = startedA();
    ana.setPresentingBoardPage(true);
    await([&ana] { return ana.membership().mintShareCode(); });
    const auto link = ana.boardLink();
    pairing.answerNext("/devices/self", LoopbackHttpServer::Response::never());

    auto leaving = spawn([&ana](CancellationToken) { return ana.membership().leaveBoard(); });
    ASSERT_TRUE(runUntil([&] { return pairing.requests("/devices/self").size() == 1; }));
    sleeper->advance(BoardMembership::leaveTimeoutSeconds - 0.01);
    runToSeeNothingMoreComes(20);
    EXPECT_FALSE(leaving.isFinished());
    sleeper->advance(0.01);
    ASSERT_TRUE(runUntil([&] { return leaving.isFinished(); }));

    EXPECT_FALSE(ana.token());
    EXPECT_EQ(ana.connection(), ConnectionState::idle());
    EXPECT_FALSE(ana.syncClient());
    EXPECT_EQ(ana.onboarding(), std::nullopt);
    EXPECT_EQ(ana.membership().shareCode(), std::nullopt);
    EXPECT_EQ(ana.membership().pairing(), Phase::idle());
    EXPECT_FALSE(ana.isPresentingBoardPage());
    EXPECT_FALSE(ana.boardStore());
    EXPECT_EQ(ana.presence().me, PartnerID::a);
    EXPECT_EQ(ana.board(), LocalBoard::starter(sleeper->now()));
    EXPECT_EQ(ana.boardLink(), link);
    EXPECT_EQ(ana.membership().comeBackLink(), link);
    const auto defaults = a.environment().defaults;
    EXPECT_FALSE(defaults->contains(QStringLiteral("pairedCoupleId")));
    EXPECT_FALSE(defaults->contains(QStringLiteral("onboardingStep")));

    // And it stays left: the next start finds no token.
    a.quit();
    AppModel &again = a.launch();
    runUntil([&] { return !again.isSettling(); });
    runToSeeNothingMoreComes(50);
    EXPECT_FALSE(again.token());
}

TEST_F(BoardMembershipTest, ATokenTheKeyringKeptOnLeavingIsRemovedOnTheSecondTry)
{
    LogCapture log;
    a.keychainAccess = std::make_shared<FaultyKeychain>(a.secrets, 1);
    AppModel &ana = startedA();
    await([&ana] { return ana.membership().leaveBoard(); });
    EXPECT_TRUE(
        log.contains("leaveBoard: removing the token failed (the token is still there); trying again"));
    const auto read = await([keychain = a.environment().keychain] { return keychain->readToken(); });
    EXPECT_TRUE(std::holds_alternative<KeychainStore::ReadResult::Empty>(read.value));
}

TEST_F(BoardMembershipTest, DeepLinksAndWebLinks)
{
    AppModel &ana = startedA();
    const QString inviteId = ana.boardLink()->inviteId;
    const auto code = await([&ana] { return ana.membership().mintShareCode(); });

    AppModel &ben = launched(b);
    BoardMembership &links = ben.membership();
    int asked = 0;
    bool answer = false;
    links.setConfirmation([&]() -> QCoro::Task<bool> {
        ++asked;
        co_return answer;
    });
    const auto settle = [&] {
        runPostedWork(); // the handling the link started has begun
        runUntil([&] { return links.pairing().kind != Phase::Kind::working; });
    };

    // Ignored: other schemes and hosts, and links without their key.
    for (const QString &url :
         QStringList{"https://join?code=123456", "plimsy://elsewhere?code=123456", "plimsy://join",
                     "plimsy://join-invite", "plimsy://join-invite?i"}) {
        links.handleDeepLink(QUrl(url));
        settle();
    }
    for (const QString &url : QStringList{
             "https://quillet.app/about?i=" + inviteId, "https://quillet.app/for/x",
             "https://quillet.app.example.com/for/x?i=" + inviteId,
             "https://evilquillet.app/for/x?i=" + inviteId, "https://example.com/for/x?i=" + inviteId}) {
        links.handleUniversalLink(QUrl(url));
        settle();
    }
    EXPECT_TRUE(pairing.requests("/claim").isEmpty());
    EXPECT_EQ(asked, 0);

    // A quick note.
    const qint64 notes = ben.quickNoteRequest();
    links.handleDeepLink(QUrl("plimsy://note?text=milk%20please"));
    EXPECT_EQ(ben.quickNoteText(), QStringLiteral("milk please"));
    links.handleDeepLink(QUrl("plimsy://note"));
    EXPECT_EQ(ben.quickNoteText(), std::nullopt);
    EXPECT_EQ(ben.quickNoteRequest(), notes + 2);

    // A code link joins by the code and ignores a token beside it.
    links.handleDeepLink(QUrl("plimsy://join?code=" + code->code + "&token=pl1.x.a.y"));
    ASSERT_TRUE(runUntil([&] { return ben.token().has_value(); }));
    EXPECT_EQ(coupleOf(ben), coupleOf(ana));
    EXPECT_EQ(asked, 0) << "an unpaired computer is not asked";

    // Paired now: a link to another board asks first; declined, nothing is sent.
    AppModel &cleo = launched(c, QStringLiteral("Cleo"));
    await([&cleo] { return cleo.membership().startOurBoard(); });
    const QString otherInvite = cleo.boardLink()->inviteId;
    const qsizetype claims = pairing.requests("/claim").size();
    links.handleUniversalLink(QUrl("https://www.quillet.app/for/cleo?i=" + otherInvite));
    settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(pairing.requests("/claim").size(), claims);
    EXPECT_EQ(coupleOf(ben), coupleOf(ana));

    // Accepted: the former scheme's form without a host joins by the link.
    answer = true;
    links.handleDeepLink(QUrl("plimsy:/join-invite?i=" + otherInvite));
    ASSERT_TRUE(runUntil([&] { return coupleOf(ben) == coupleOf(cleo); }));
    settle(); // the join ends once the board joined is read
    EXPECT_EQ(asked, 2);

    // A token link installs the token only once confirmed, and leaves the phase.
    const QString tokenText = ana.token()->raw();
    ben.membership().setPairing(Phase::failed("x"));
    answer = false;
    links.handleDeepLink(QUrl("plimsy://join?token=" + tokenText));
    settle();
    EXPECT_EQ(coupleOf(ben), coupleOf(cleo));
    answer = true;
    links.handleDeepLink(QUrl("plimsy://join?token=" + tokenText));
    ASSERT_TRUE(runUntil([&] { return coupleOf(ben) == coupleOf(ana); }));
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(links.pairing(), Phase::failed("x"));
}

// A link handed over again and again (a launcher in a loop, a stuck key)
// while it is being opened makes one claim, and asks at most once.
TEST_F(BoardMembershipTest, TheSameLinkHandedOverManyTimesMakesOneClaim)
{
    AppModel &ana = startedA();
    const QString inviteId = ana.boardLink()->inviteId;
    AppModel &ben = launched(b);
    BoardMembership &links = ben.membership();
    int asked = 0;
    bool answer = true;
    links.setConfirmation([&]() -> QCoro::Task<bool> {
        ++asked;
        co_return answer;
    });

    for (int i = 0; i < 150; ++i) {
        links.handleDeepLink(QUrl("plimsy://join-invite?i=" + inviteId));
        links.handleUniversalLink(QUrl("https://quillet.app/for/ana?i=" + inviteId));
    }
    ASSERT_TRUE(runUntil([&] { return ben.token().has_value(); }));
    runToSeeNothingMoreComes(100);
    EXPECT_EQ(pairing.requests("/claim").size(), 1);
    EXPECT_EQ(coupleOf(ben), coupleOf(ana));

    // The same for a code, however it is spaced.
    AppModel &cleo = launched(c, QStringLiteral("Cleo"));
    await([&cleo] { return cleo.membership().startOurBoard(); });
    const auto code = await([&cleo] { return cleo.membership().mintShareCode(); });
    ASSERT_TRUE(code);
    for (int i = 0; i < 150; ++i) {
        links.handleDeepLink(QUrl("plimsy://join?code=" + code->code));
        links.handleDeepLink(QUrl("plimsy://join?code=" + code->code.left(3) + "%20" + code->code.mid(3)));
    }
    ASSERT_TRUE(runUntil([&] { return coupleOf(ben) == coupleOf(cleo); }));
    runToSeeNothingMoreComes(100);
    EXPECT_EQ(pairing.requests("/claim").size(), 2);
    EXPECT_EQ(asked, 1) << "a paired computer is asked once";

    // A token link is asked about once.
    answer = false;
    for (int i = 0; i < 300; ++i)
        links.handleDeepLink(QUrl("plimsy://join?token=" + ana.token()->raw()));
    ASSERT_TRUE(runUntil([&] { return asked == 2; }));
    runToSeeNothingMoreComes(100);
    EXPECT_EQ(asked, 2);

    // Once the claim has ended, the link may come again.
    answer = true;
    links.handleDeepLink(QUrl("plimsy://join-invite?i=" + inviteId));
    EXPECT_TRUE(runUntil([&] { return pairing.requests("/claim").size() == 3; }));
    EXPECT_EQ(asked, 3);
}

// A join a link started is seen: it asks for the board window on the join
// card as it starts, again when it asks which person this computer is (the
// window may have been closed meanwhile), and a computer on a board is shown
// that question on the page about the two of you.
TEST_F(BoardMembershipTest, AJoinFromALinkAsksForTheBoardWindowOnItsJoinCard)
{
    AppModel &ana = startedA();
    const QString inviteId = ana.boardLink()->inviteId;
    AppModel &ben = launched(b, QStringLiteral("Ben"));
    const qint64 windows = ben.editorRequest(), cards = ben.joinCardRequest();
    ben.membership().handleDeepLink(QUrl("plimsy://join-invite?i=" + inviteId));
    ASSERT_TRUE(runUntil([&] { return ben.token().has_value(); }));
    EXPECT_EQ(ben.joinCardRequest(), cards + 1);
    EXPECT_GE(ben.editorRequest(), windows + 1);

    // The board is full now: a new computer is asked which person it is.
    AppModel &cleo = launched(c, QStringLiteral("Cleo"));
    bool confirmed = false;
    cleo.membership().setConfirmation([&]() -> QCoro::Task<bool> {
        confirmed = true;
        co_return true;
    });
    const qint64 cleosCards = cleo.joinCardRequest();
    cleo.membership().handleUniversalLink(QUrl("https://quillet.app/for/ana?i=" + inviteId));
    ASSERT_TRUE(runUntil([&] { return cleo.membership().pairing().kind == Phase::Kind::choosing; }));
    ASSERT_TRUE(runUntil([&] { return cleo.joinCardRequest() == cleosCards + 2; }));
    EXPECT_FALSE(cleo.isPresentingBoardPage()) << "no token: the first-run card asks";

    // On a board of her own, the same link asks on the page about the two of you.
    cleo.membership().setPairing(Phase::idle());
    await([&cleo] { return cleo.membership().startOurBoard(); });
    ASSERT_TRUE(cleo.token());
    cleo.membership().handleDeepLink(QUrl("plimsy://join-invite?i=" + inviteId));
    ASSERT_TRUE(runUntil([&] { return cleo.membership().pairing().kind == Phase::Kind::choosing; }));
    EXPECT_TRUE(confirmed);
    ASSERT_TRUE(runUntil([&] { return cleo.isPresentingBoardPage(); }));
}

// ---- what was under way when this computer moved to another board ----------

namespace {

// Shut until a test opens it; what waits on it goes on at the next turn.
struct Gate {
    bool open = false;
    QCoro::Task<> passed()
    {
        while (!open)
            co_await nextEventLoopTurn();
    }
};

// A keyring whose answer to a read of the token is the one it held when
// asked, given only once the gate opens: a keyring slow to unlock.
class LateKeychain final : public KeychainAccess {
public:
    LateKeychain(std::shared_ptr<KeychainAccess> inner, std::shared_ptr<Gate> gate)
        : m_inner(std::move(inner)), m_gate(std::move(gate))
    {
    }
    QCoro::Task<ItemRead> read(QString account) override
    {
        auto reading = m_inner->read(account);
        ItemRead read = co_await reading;
        if (account == KeychainStore::tokenAccount) {
            ++asked;
            auto waiting = m_gate->passed();
            co_await waiting;
            ++answered; // what asked goes on from here in this turn
        }
        co_return read;
    }
    QCoro::Task<int> write(QString account, QByteArray data) override
    {
        return m_inner->write(std::move(account), std::move(data));
    }
    QCoro::Task<> remove(QString account) override { return m_inner->remove(std::move(account)); }

    // Reads of the token asked, and answered.
    int asked = 0;
    int answered = 0;

private:
    std::shared_ptr<KeychainAccess> m_inner;
    std::shared_ptr<Gate> m_gate;
};

// Every thread of the shared pool held until let go: file and picture work
// waits, as on a machine whose disk and cores are busy.
class BusyPool {
public:
    BusyPool()
    {
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        m_holding = threads;
        for (int i = 0; i < threads; ++i)
            QThreadPool::globalInstance()->start([this] {
                std::unique_lock lock(m_mutex);
                m_letGo.wait(lock, [&] { return m_free; });
                if (--m_holding == 0)
                    m_allGone.notify_all();
            });
    }
    // A thread let go still takes the mutex as it wakes (on a busy machine,
    // after the test has ended): the pool outlives every one of them.
    ~BusyPool()
    {
        letGo();
        std::unique_lock lock(m_mutex);
        m_allGone.wait(lock, [&] { return m_holding == 0; });
    }
    void letGo()
    {
        {
            std::lock_guard lock(m_mutex);
            m_free = true;
        }
        m_letGo.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_letGo;
    std::condition_variable m_allGone;
    bool m_free = false;
    int m_holding = 0;
};

QByteArray somePicture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

enum class UnderWay { photoSend, stickerCut, carouselPhotos, keyringAnswer, calendarAnswer, blockCardAction };
enum class Move { join, leave };

struct MoveCase {
    const char *name;
    UnderWay what;
    Move move;
};

void PrintTo(const MoveCase &each, std::ostream *out)
{
    *out << each.name;
}

bool holds(const Board &board, const std::function<bool(const BoardItem &)> &which)
{
    return std::any_of(board.items.begin(), board.items.end(), which);
}

} // namespace

class MovingBoardsTest : public BoardMembershipTest, public ::testing::WithParamInterface<MoveCase> {};

// Each continuation waits on a gate; this computer joins another couple or
// leaves; the gate opens. What the continuation carried reaches neither the
// board now shown nor the room joined; an edit stays its own couple's.
TEST_P(MovingBoardsTest, WhatWasUnderWayReachesNeitherTheBoardNorTheRoomNowCurrent)
{
    const MoveCase &param = GetParam();
    auto gate = std::make_shared<Gate>();
    int opened = 0;
    c.adjust = [gate, &opened](AppEnvironment &env) {
        // A photo's upload waits at the gate.
        env.uploadUnsentPictures = [gate](std::vector<Op> ops) -> QCoro::Task<> {
            if (std::none_of(ops.begin(), ops.end(), [](const Op &op) {
                    return op.asUpsert() && op.asUpsert()->item.payload.photo();
                }))
                co_return;
            auto waiting = gate->passed();
            co_await waiting;
        };
        env.openUrl = [&opened](const QUrl &) { ++opened; };
    };
    room.addEndpoints(
        [](const LoopbackRoom::Request &request) -> std::optional<LoopbackHttpServer::Response> {
            if (!request.path.endsWith(QStringLiteral("/calendar/connect")))
                return std::nullopt;
            auto answer =
                LoopbackHttpServer::Response::json(R"({"redirectUrl":"https://calendar.example/link"})");
            answer.delayMs = 4000;
            return answer;
        },
        true);

    AppModel &ana = startedA();
    const auto code = await([&ana] { return ana.membership().mintShareCode(); });
    ASSERT_TRUE(code);
    AppModel *cleo = &launched(c, QStringLiteral("Cleo"));
    await([cleo] { return cleo->membership().startOurBoard(); });
    ASSERT_TRUE(c.connected());
    const QString oldCouple = coupleOf(*cleo);

    // What the continuation would lay on a board: an item of this id, or any carousel.
    QUuid carried;
    std::function<bool(const BoardItem &)> isCarried = [&](const BoardItem &item) {
        return item.id == carried;
    };
    TaskHandle<> underWay;
    std::optional<BusyPool> busy;
    std::optional<BoardItem> card;
    std::unique_ptr<BoardEditor> editor;
    std::shared_ptr<LateKeychain> late;
    switch (param.what) {
    case UnderWay::photoSend: {
        BoardItem photo = noteItem(sleeper->now());
        PhotoPayload print;
        print.mediaId = QUuid::createUuid();
        print.aspect = 1.5;
        photo.payload = print;
        carried = photo.id;
        cleo->editor().stageUpsert(photo, true);
        underWay = spawn([cleo](CancellationToken) { return cleo->sendDraft(); });
        break;
    }
    case UnderWay::stickerCut:
        // A picture chosen for the board; its sticker is cut (and chosen) after the move.
        isCarried = [](const BoardItem &item) { return item.kind() == ItemKind::sticker; };
        editor = std::make_unique<BoardEditor>(*cleo, sleeper, nullptr);
        editor->addSticker = [cleo](const StickerCutter::Sticker &sticker, QPointF at) {
            return std::optional(cleo->media().addSticker(sticker, at));
        };
        editor->choose(somePicture(), {400, 300});
        ASSERT_TRUE(editor->pendingPicture());
        break;
    case UnderWay::carouselPhotos:
        isCarried = [](const BoardItem &item) { return item.kind() == ItemKind::carousel; };
        busy.emplace();
        underWay = spawn([cleo, picture = somePicture()](CancellationToken) -> QCoro::Task<> {
            auto choosing = cleo->media().chooseCarouselPhotos({PickedPhoto{std::nullopt, picture}},
                                                               CarouselPick::newAt({400, 300}));
            co_await choosing;
        });
        break;
    case UnderWay::keyringAnswer:
        // This computer starts again on its own board; the keyring answers late.
        c.quit();
        late = std::make_shared<LateKeychain>(c.secrets, gate);
        c.keychainAccess = late;
        cleo = &c.launch();
        ASSERT_TRUE(runUntil([&] { return late->asked > 0; }));
        ASSERT_FALSE(cleo->token());
        break;
    case UnderWay::calendarAnswer:
        underWay = spawn([cleo](CancellationToken) { return cleo->connectCalendar(); });
        ASSERT_TRUE(runUntil([&] {
            return std::any_of(room.requests().begin(), room.requests().end(), [](const auto &request) {
                return request.path.endsWith(QStringLiteral("/calendar/connect"));
            });
        }));
        break;
    case UnderWay::blockCardAction: {
        cleo->editor().stageUpsert(blockCardItem(sleeper->now()), true);
        c.sendDraft();
        card = cleo->blockCard();
        ASSERT_TRUE(card);
        carried = card->id;
        break;
    }
    }

    if (param.move == Move::leave) {
        await([cleo] { return cleo->membership().leaveBoard(); });
        ASSERT_FALSE(cleo->token());
    } else if (param.what == UnderWay::blockCardAction) {
        // The seat is taken first; the card's change and the move to the
        // board joined then happen in one turn, as a link handed over
        // while the card is pressed can make them.
        const PairingClient pairing(room.serverUrl(), QStringLiteral("cleo-computer"), network);
        const auto claimed =
            await([&] { return pairing.claimCode(code->code, std::nullopt, QString(), std::nullopt); });
        cleo->block(AppModel::BlockAction::start(25), *card);
        auto moving = cleo->membership().pair(claimed.token);
        ASSERT_EQ(coupleOf(*cleo), coupleOf(ana)) << "not moved in the same turn";
        // The board joined is adopted once its file is read.
        ASSERT_TRUE(runUntil([&] { return moving.isReady(); }));
    } else {
        ASSERT_TRUE(join(*cleo, Door::code(code->code)));
    }
    if (param.move == Move::join) {
        ASSERT_EQ(coupleOf(*cleo), coupleOf(ana));
    }
    if (underWay) {
        ASSERT_FALSE(underWay.isFinished()) << "it ended before the move: nothing was under way";
    }

    gate->open = true;
    if (busy)
        busy->letGo();
    if (editor) {
        QImage cut(40, 40, QImage::Format_ARGB32_Premultiplied);
        cut.fill(Qt::transparent);
        editor->chooseSticker(StickerCutter::Sticker{cut, somePicture()});
    }
    // What was under way has ended: its task, the keyring's late answer,
    // an edit kept in its own couple's outbox (written there in the
    // background, read here without touching it).
    if (underWay) {
        ASSERT_TRUE(runUntil([&] { return underWay.isFinished(); }));
    }
    if (late) {
        ASSERT_TRUE(runUntil([&] { return late->answered > 0; }));
    }
    if (param.what == UnderWay::photoSend || param.what == UnderWay::blockCardAction) {
        // An edit stays its own couple's: it waits in that couple's outbox.
        const QString kept = AppPaths{c.dir.filePath(QStringLiteral("data"))}.outbox(oldCouple);
        EXPECT_TRUE(runUntil([&] {
            const auto batches = DurableOutbox::load(kept).batches;
            return std::any_of(batches.begin(), batches.end(), [&](const OutboxBatch &batch) {
                return std::any_of(batch.ops.begin(), batch.ops.end(),
                                   [&](const Op &op) { return op.itemId() == carried; });
            });
        })) << "the edit was not kept for the board it was made on";
    }

    if (param.move == Move::join) {
        EXPECT_EQ(coupleOf(*cleo), coupleOf(ana)) << "this computer went back to the board it left";
        const QString mediaJoined = QStringLiteral("/couples/%1/media").arg(coupleOf(ana));
        EXPECT_TRUE(std::none_of(room.requests().begin(), room.requests().end(), [&](const auto &request) {
            return request.path.startsWith(mediaJoined);
        })) << "a picture went to the media store of the couple joined";
        const QString roomBoard = QString::fromUtf8(QJsonDocument(room.board(coupleOf(ana))).toJson());
        if (!carried.isNull()) {
            EXPECT_FALSE(roomBoard.contains(carried.toString(QUuid::WithoutBraces), Qt::CaseInsensitive))
                << "it reached the room joined";
        }
    } else {
        EXPECT_FALSE(cleo->token()) << "this computer went back to the board it left";
    }
    EXPECT_FALSE(holds(cleo->board(), isCarried)) << "it reached the board now shown";
    EXPECT_FALSE(holds(cleo->editor().projected(cleo->board()), isCarried)) << "it was laid on the draft";
    EXPECT_EQ(opened, 0) << "the old couple's answer opened a page";
    EXPECT_FALSE(cleo->presence().calendarStatus.contains(cleo->mySlot()));
}

const MoveCase moveCases[] = {
    {"photo_send_then_join", UnderWay::photoSend, Move::join},
    {"photo_send_then_leave", UnderWay::photoSend, Move::leave},
    {"sticker_cut_then_join", UnderWay::stickerCut, Move::join},
    {"sticker_cut_then_leave", UnderWay::stickerCut, Move::leave},
    {"carousel_photos_then_join", UnderWay::carouselPhotos, Move::join},
    {"carousel_photos_then_leave", UnderWay::carouselPhotos, Move::leave},
    {"keyring_answer_then_join", UnderWay::keyringAnswer, Move::join},
    {"calendar_answer_then_join", UnderWay::calendarAnswer, Move::join},
    {"calendar_answer_then_leave", UnderWay::calendarAnswer, Move::leave},
    {"block_card_action_then_join", UnderWay::blockCardAction, Move::join},
};

INSTANTIATE_TEST_SUITE_P(EveryContinuation, MovingBoardsTest, ::testing::ValuesIn(moveCases),
                         [](const auto &info) { return std::string(info.param.name); });
