// The application model against the loopback room on virtual time: restoring
// the session, the room's messages, sending, and the sound behaviours around
// them.
#include "app_device.h"
#include "board_items.h"

#include "app/support/local_board.h"
#include "core/outbox/durable_outbox.h"
#include "core/outbox/outbox_file_error.h"
#include "core/protocol/pomodoro_rules.h"
#include "core/sync/qt_web_socket_transport.h"
#include "support/log_capture.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Each test drives computer A's model against a room on this machine, while the other person is a
// plain SyncClient whose edits reach A only through that room. Sockets are real and need the event
// loop turned with runUntil; waits inside the model end only when the test advances the sleeper.
// What the model reads at its start (the token, the room's board, the recording of notifications)
// is therefore set up before A is launched or connected.
class AppModelRoomTest : public OneRoomTest {
protected:
    void TearDown() override
    {
        // Null in tests that have no partner. Stopping the client here, before the fixture is
        // destroyed, ends its socket while the room, the network object and the sleeper it was
        // given still exist.
        if (partnerClient)
            partnerClient->shutdown();
    }

    // The clock the partner's client runs on too, so stamps made from it agree across both sides
    // and move only when a test advances it.
    Date now() const { return sleeper->now(); }

    // The other person, as a bare room client.
    std::shared_ptr<SyncClient> partnerOnline()
    {
        // Takes the place of any earlier client. The partner has an outbox folder of its own,
        // apart from A's data folder, so neither side can pick up the other's waiting batches.
        partnerClient = SyncClient::make(room.serverUrl(), CoupleToken(tokenB), QStringLiteral("partner-mac"),
                                         &network, std::make_shared<QtWebSocketTransport>(),
                                         std::make_shared<DurableOutbox>(partnerDir.filePath("outbox")),
                                         SyncClient::Configuration::standard(), sleeper, sleeper);
        partnerClient->connect();
        // Nobody reads this client's messages, so they pile up in its buffer, and a count above
        // zero means the room has answered. It is an EXPECT because gtest's ASSERT macros cannot
        // be used in a function that returns a value.
        EXPECT_TRUE(runUntil([&] { return partnerClient->messages().bufferedCount() > 0; }));
        return partnerClient;
    }
    void partnerSends(std::vector<Op> ops)
    {
        // Needs partnerOnline first, as the client is used without a null check. A fresh batch id
        // per call makes two calls two batches, even with equal operations.
        runTask([&](CancellationToken) { return partnerClient->send(ops, QUuid::createUuid()); });
    }

    // Changes what the room holds; tests then connect or reconnect A, and it is the welcome that
    // brings this board to it.
    void setRoomBoard(const Board &board) { room.setBoard(QStringLiteral("couple-1"), board.toJson()); }

    // What A's model tells a person of, into `notified`, from its launch on.
    void recordNotifications()
    {
        // Has to be called before the launch, since `adjust` edits the environment the model is
        // built from. It also replaces any `adjust` set earlier on this device.
        a.adjust = [this](AppEnvironment &env) {
            env.notifyAbout = [this](const std::vector<BoardItem> &items) { notified.push_back(items); };
        };
    }

    std::optional<Board> snapshotOnDisk(AppDevice &device)
    {
        // The model's own store waits for its writes before reading.
        if (device.model && device.model->boardStore())
            return device.model->boardStore()->loadNow();
        // With no model running, a store of the test's own reads the same couple's file from the
        // device's data folder.
        return BoardStore(QStringLiteral("couple-1"), AppPaths{device.dir.filePath("data")}).loadNow();
    }

    // Holds a separate outbox folder for each partner client a test makes, so a later client does
    // not start with the batches of an earlier one.
    QTemporaryDir partnerDir;
    std::shared_ptr<SyncClient> partnerClient;
    // One entry for each call, not for each item: its size counts how often the person was told,
    // and each entry is what they were told of that time.
    std::vector<std::vector<BoardItem>> notified;
};

} // namespace

namespace {

// The "ops" frames A sent, as their operation lists.
std::vector<QJsonArray> opsSentBy(const LoopbackRoom &room, const QString &slot)
{
    std::vector<QJsonArray> sent;
    for (const auto &frame : room.framesOfType(QStringLiteral("ops"), true)) {
        // The room records frames from all its sockets, so the slot keeps the partner's out. The
        // room's order is kept: the last element is the newest frame from that slot, and the
        // number of elements is the number of frames, whatever each one holds.
        if (frame.slot == slot)
            sent.push_back(QJsonDocument::fromJson(frame.text.toUtf8()).object().value("ops").toArray());
    }
    return sent;
}

// Sends a note from computer A and waits until the room has it: whatever A
// sent before it has reached the room by then (one socket, in order).
void sendAfterTheRest(AppDevice &device, const LoopbackRoom &room, Date at)
{
    // This is how the tests show that something was not sent: an unwanted frame would have gone
    // out ahead of this note and already be in the room's record. The note adds one "ops" frame of
    // its own, which callers have to count.
    const BoardItem last = noteItem(at);
    // The note goes out through the shared draft, so whatever else is staged would leave with it.
    // A test with staged edits has to take the draft away first.
    device.model->editor().stageUpsert(last, true);
    device.sendDraft();
    const QString id = last.id.toString(QUuid::WithoutBraces);
    // Looks at the first operation of the newest frame only, and ignores case because the id may
    // be written in capitals on the wire. A failed ASSERT here leaves this helper, not the test
    // that called it.
    ASSERT_TRUE(runUntil([&] {
        const auto sent = opsSentBy(room, "a");
        return !sent.empty() &&
               sent.back()[0][QStringLiteral("item")][QStringLiteral("id")].toString().compare(
                   id, Qt::CaseInsensitive) == 0;
    }));
}

} // namespace

// Goes through a start in two stages. While the room refuses both the socket and the snapshot, the
// board can only have come from disk; once the room answers, its board replaces the saved one in
// memory and on disk.
TEST_F(AppModelRoomTest, RestoresFromKeychainAndSnapshotThenConnectsWithItsHeaders)
{
    const Board saved = boardWith({noteItem(Date{start - 100})}, Date{start - 100});
    const BoardStore store(QStringLiteral("couple-1"), AppPaths{a.dir.filePath("data")});
    store.save(saved);
    // The file has to be complete before the model starts, or the launch could read the folder
    // before the board is in it.
    store.waitForWrites();
    // The spaces and the line break around the token must be gone by the time it is used: the
    // authorization header below is compared with the bare token.
    a.storeToken(QStringLiteral("  ") + tokenA + QStringLiteral("\n"));
    room.setRequireDeviceHeader(true);
    room.setUpgradeStatus(503); // the room answers only later
    room.setSnapshotStatus(500);

    LogCapture log;
    AppModel &model = a.launch();
    ASSERT_TRUE(runUntil([&] { return model.syncClient() != nullptr; }));
    ASSERT_TRUE(model.token().has_value());
    EXPECT_EQ(model.token()->partner(), PartnerID::a);
    EXPECT_EQ(model.board(), saved);
    EXPECT_EQ(model.editor().liveItemIds(), QSet<QUuid>{saved.items[0].id});
    EXPECT_EQ(model.connection(), ConnectionState::idle()); // until the welcome
    EXPECT_TRUE(log.contains(QStringLiteral("restoreSession: token restored, connecting")));
    EXPECT_TRUE(log.contains(QStringLiteral("connect: client created for 127.0.0.1")));

    ASSERT_TRUE(runUntil([&] { return !room.http().requests("/couples/couple-1/ws").isEmpty(); }));
    const auto upgrade = room.http().requests("/couples/couple-1/ws").first();
    EXPECT_EQ(upgrade.header("authorization"), "Bearer " + tokenA.toUtf8());
    EXPECT_EQ(upgrade.header("x-plm-device").size(), 36);

    // Differs from the saved board in its note, its date and its background, so the comparisons
    // below cannot pass on the board left from disk.
    const Board roomBoard = boardWith({noteItem(Date{start - 50})}, Date{start - 50}, BackgroundID::sky);
    setRoomBoard(roomBoard);
    room.setUpgradeStatus(0);
    // The client must already be in its wait for the next attempt before the clock moves. An
    // advance made earlier would pass with nobody waiting, and the retry would then need more time
    // than the test gives it.
    ASSERT_TRUE(
        runUntil([&] { return model.syncClient()->connectionState().is<ConnectionState::Waiting>(); }));
    sleeper->advance(1);
    ASSERT_TRUE(a.connected());
    EXPECT_EQ(model.board(), roomBoard);
    EXPECT_EQ(snapshotOnDisk(a), roomBoard);
}

// A single presence is shown in two steps: wait until the first has reached the room, then send a
// note behind it. A second presence sent on the welcome would be ahead of that note on the same
// socket, so the count of one is final.
TEST_F(AppModelRoomTest, WelcomeAdoptsTheBoardAndSendsOnePresence)
{
    const Board roomBoard = boardWith({noteItem(Date{start - 10})}, Date{start - 10});
    setRoomBoard(roomBoard);
    AppModel &model = connectedA();
    EXPECT_EQ(model.board(), roomBoard);
    EXPECT_EQ(model.presence().online, QSet<PartnerID>{PartnerID::a});
    ASSERT_TRUE(runUntil([&] { return !room.framesOfType("presence", true).empty(); }));
    sendAfterTheRest(a, room, now());
    EXPECT_EQ(room.framesOfType("presence", true).size(), 1u);
    EXPECT_GE(a.desktopRefreshes, 1);
}

// Follows one batch to the places it must reach: the board, the editor's live ids, the snapshot on
// disk, the arriving set and the notification. It then checks how two batches share the arriving
// time, and which batches cause no notification.
TEST_F(AppModelRoomTest, PartnerBatchUpdatesBoardAndSnapshotAndArrivesForTwoSeconds)
{
    recordNotifications();
    AppModel &model = connectedA();
    partnerOnline();
    // Set up after the connection and before the first batch, so the count further down covers
    // only what these batches cause.
    QSignalSpy arriving(&model, &AppModel::arrivingChanged);
    const BoardItem note = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::b);
    partnerSends({Op::upsert(note)});
    ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) != nullptr; }));
    EXPECT_EQ(model.arriving(), QSet<QUuid>{note.id});
    EXPECT_TRUE(model.editor().liveItemIds().contains(note.id));
    ASSERT_TRUE(snapshotOnDisk(a).has_value());
    EXPECT_NE(snapshotOnDisk(a)->item(note.id), nullptr);
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0], std::vector<BoardItem>{note});

    // A second batch a second later is arriving as soon as it is on the
    // board, and holds both until 2 s after it: the first one's clear, due
    // meanwhile, takes neither.
    sleeper->advance(1);
    const BoardItem photoLike = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::b);
    partnerSends({Op::upsert(photoLike)});
    ASSERT_TRUE(runUntil([&] { return model.board().item(photoLike.id) != nullptr; }));
    EXPECT_EQ(model.arriving().size(), 2);
    EXPECT_EQ(notified.size(), 2u);
    // Taking the first batch as second 0, the second came at 1 and the clearing is due at 3. This
    // step reaches 2.9, past the first batch's own two seconds, and both notes are still arriving;
    // the next step reaches 3.1 and clears them together.
    sleeper->advance(1.9);
    EXPECT_EQ(model.arriving().size(), 2);
    sleeper->advance(0.2);
    ASSERT_TRUE(runUntil([&] { return model.arriving().isEmpty(); }));
    // Three changes: the first note in, the second note in, and both out at once. A fourth would
    // mean that the first batch's clearing had changed the set on its own.
    EXPECT_EQ(arriving.count(), 3);

    // A batch that only deletes notifies nothing; one from another computer of
    // mine marks nothing as arriving.
    partnerSends({Op::deleteItem(photoLike.id, Wire::truncatedToMilliseconds(now()))});
    ASSERT_TRUE(runUntil([&] { return model.board().item(photoLike.id) == nullptr; }));
    // The slot in this token is a, so the room sees a second computer of the same person. The note
    // it sends also names a as its author.
    const QString otherMac = QStringLiteral("pl1.couple-1.a.othermac");
    room.addDevice(otherMac);
    // The old client is stopped before the pointer is reused, because TearDown stops only the
    // client held at the end.
    partnerClient->shutdown();
    partnerClient = SyncClient::make(room.serverUrl(), CoupleToken(otherMac), QStringLiteral("mac-2"),
                                     &network, std::make_shared<QtWebSocketTransport>(),
                                     std::make_shared<DurableOutbox>(partnerDir.filePath("other")),
                                     SyncClient::Configuration::standard(), sleeper, sleeper);
    partnerClient->connect();
    ASSERT_TRUE(runUntil([&] { return partnerClient->isConnected(); }));
    const BoardItem mine = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::a);
    partnerSends({Op::upsert(mine)});
    ASSERT_TRUE(runUntil([&] { return model.board().item(mine.id) != nullptr; }));
    EXPECT_TRUE(model.arriving().isEmpty());
    EXPECT_EQ(notified.size(), 2u);
}

// A note put up and taken down again before the board showed it (in one
// run, or within one wait between showings) never arrived: nobody is told of
// it and it is not marked arriving; the note after it is.
TEST_F(AppModelRoomTest, ANoteTakenDownBeforeItShowedIsNeverToldOf)
{
    recordNotifications();
    AppModel &model = connectedA();
    partnerOnline();
    const BoardItem first = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::b);
    partnerSends({Op::upsert(first)});
    // Being told of the first note marks the latest showing. The clock then stands still, so
    // everything sent next falls into the wait before the following one.
    ASSERT_TRUE(runUntil([&] { return notified.size() == 1; }));

    // Within the wait before the next showing: up, then down.
    const BoardItem gone = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::b);
    // A second newer than the notes it takes down, so the delete is the later word on each of
    // them.
    const Date later = Wire::truncatedToMilliseconds(now().addingSeconds(1));
    partnerSends({Op::upsert(gone)});
    partnerSends({Op::deleteItem(gone.id, later)});
    // In one batch: up, then down.
    const BoardItem goneToo = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::b);
    partnerSends({Op::upsert(goneToo), Op::deleteItem(goneToo.id, later)});
    const BoardItem last = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::b);
    partnerSends({Op::upsert(last)});
    // The board takes each run as it comes (the room relays in order); the
    // showing waits for its time.
    ASSERT_TRUE(runUntil([&] { return model.board().item(last.id) != nullptr; }));
    // The last note is on the board but nobody has been told yet: taking a batch and showing it
    // are separate steps, and only the second waits for the clock.
    EXPECT_EQ(notified.size(), 1u);
    sleeper->advance(0.25);
    ASSERT_TRUE(runUntil([&] { return notified.size() == 2; }));
    // One list with one note shows both things at once: the four batches were gathered into a
    // single showing, and the two notes already gone were left out of it.
    EXPECT_EQ(notified[1], std::vector<BoardItem>{last});
    EXPECT_EQ(model.board().item(gone.id), nullptr);
    EXPECT_EQ(model.board().item(goneToo.id), nullptr);
    EXPECT_FALSE(model.arriving().contains(gone.id));
    EXPECT_FALSE(model.arriving().contains(goneToo.id));
}

// A batch that takes a note down as it falls and puts a photo up: the photo
// is on the board, arriving and told of at once, while the note falls.
TEST_F(AppModelRoomTest, APhotoArrivingWithAFallingNoteIsToldAtOnce)
{
    // The note is due in 10 s, near enough for its deletion to be shown as a fall instead of a
    // plain removal. That keeps the note on the board for a while, and the photo from the same
    // batch must not wait for it.
    recordNotifications();
    AppModel &model = connectedA();
    partnerOnline();
    const BoardItem note = noteItem(now(), Wire::truncatedToMilliseconds(now().addingSeconds(10)),
                                    QUuid::createUuid(), PartnerID::b);
    partnerSends({Op::upsert(note)});
    ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) != nullptr; }));
    ASSERT_EQ(notified.size(), 1u);

    // Moves past the wait after the first showing. Without it the photo could be held back by that
    // wait, and the test would not tell this apart from being held back by the fall.
    sleeper->advance(1);
    BoardItem photo = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::b);
    photo.payload = PhotoPayload{QUuid::createUuid(), QStringLiteral("the beach"), std::nullopt, 1.5};
    partnerSends({Op::deleteItem(note.id, Wire::truncatedToMilliseconds(now())), Op::upsert(photo)});
    ASSERT_TRUE(runUntil([&] { return model.falling().contains(note.id); }));
    ASSERT_NE(model.board().item(photo.id), nullptr);
    EXPECT_TRUE(model.arriving().contains(photo.id));
    ASSERT_EQ(notified.size(), 2u);
    EXPECT_EQ(notified[1], std::vector<BoardItem>{photo});
    sleeper->advance(AppModel::fallPause);
    ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) == nullptr; }));
}

// Trimming leaves nothing to parse. This counts as no token, not as a keychain that would not
// open, so the model offers no retry. The values checked are also those of a model that has only
// just started, which is why the test waits for the log line first.
TEST_F(AppModelRoomTest, BlankTokenLeavesTheComputerUnpaired)
{
    a.storeToken(QStringLiteral(" \n "));
    LogCapture log;
    AppModel &model = a.launch();
    ASSERT_TRUE(
        runUntil([&] { return log.contains(QStringLiteral("restoreSession: stored token did not parse")); }));
    EXPECT_FALSE(model.token().has_value());
    EXPECT_EQ(model.syncClient(), nullptr);
    EXPECT_FALSE(model.keychainLocked());
}

// Whether a deleted note falls depends on how soon it was due anyway. The cases sit on both sides
// of the limit: 29 s falls, 31 s does not, and a note with no expiry is removed directly.
TEST_F(AppModelRoomTest, DeletedNoteDueSoonFallsThenIsGone)
{
    struct Case {
        const char *name;
        std::optional<double> expiresIn;
        bool falls;
    };
    const Case cases[] = {{"due in 10 s", 10, true},
                          {"due in 29 s", 29, true},
                          {"due in 31 s", 31, false},
                          {"kept up", std::nullopt, false}};
    AppModel &model = connectedA();
    partnerOnline();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Date> expires =
            c.expiresIn ? std::optional(Wire::truncatedToMilliseconds(now().addingSeconds(*c.expiresIn)))
                        : std::nullopt;
        const BoardItem note = noteItem(now(), expires);
        partnerSends({Op::upsert(note)});
        ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) != nullptr; }));
        partnerSends({Op::deleteItem(note.id, Wire::truncatedToMilliseconds(now()))});
        if (c.falls) {
            ASSERT_TRUE(runUntil([&] { return model.falling().contains(note.id); }));
            EXPECT_NE(model.board().item(note.id), nullptr);
            // Measures the fall from both sides: the note is still on the board after 0.8 s and
            // gone once 0.85 s have passed. Removing it also clears it from the falling set.
            sleeper->advance(0.8);
            EXPECT_NE(model.board().item(note.id), nullptr);
            sleeper->advance(0.05);
            ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) == nullptr; }));
            EXPECT_FALSE(model.falling().contains(note.id));
        } else {
            ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) == nullptr; }));
            EXPECT_TRUE(model.falling().isEmpty());
        }
        // Saved by the next showing at the latest.
        sleeper->advance(double(AppModel::relayShowIntervalMs) / 1000);
        EXPECT_EQ(snapshotOnDisk(a)->item(note.id), nullptr);
    }
}

// The same send with the room up and then down. The note shows on the board at once either way;
// the difference is whether the person is told that it waits, and whether the batch stays pending
// until the room is back.
TEST_F(AppModelRoomTest, SendDraftOnlineAndWithTheRoomDown)
{
    AppModel &model = connectedA();
    const BoardItem first = noteItem(now());
    model.editor().stageUpsert(first, true);
    a.sendDraft();
    EXPECT_FALSE(model.lastSendQueued());
    EXPECT_NE(model.board().item(first.id), nullptr);
    // Sending uses up the draft, so there is no staged step left to undo.
    EXPECT_FALSE(model.editor().canUndo());
    ASSERT_TRUE(runUntil([&] { return room.ackedBatchIds().size() == 1; }));
    ASSERT_TRUE(runUntil([&] { return model.pendingBatches() == 0; }));
    EXPECT_EQ(opsSentBy(room, "a").size(), 1u);

    room.stop();
    // The client has to notice the loss before the second draft is sent; until then it could still
    // count as connected and the send would not be reported as queued.
    ASSERT_TRUE(
        runUntil([&] { return model.syncClient()->connectionState().is<ConnectionState::Waiting>(); }));
    const BoardItem second = noteItem(now());
    model.editor().stageUpsert(second, true);
    a.sendDraft();
    EXPECT_TRUE(model.lastSendQueued());
    EXPECT_EQ(model.pendingBatches(), 1);
    EXPECT_NE(model.board().item(second.id), nullptr);
    EXPECT_NE(snapshotOnDisk(a)->item(second.id), nullptr);

    ASSERT_TRUE(room.start());
    sleeper->advance(1);
    // The room's list of acknowledged ids runs through the whole test, so two means the earlier
    // batch and the one that waited.
    ASSERT_TRUE(runUntil([&] { return room.ackedBatchIds().size() == 2; }));
    ASSERT_TRUE(runUntil([&] { return model.pendingBatches() == 0; }));
    EXPECT_TRUE(model.lastSendQueued()); // until the next draft is transmitted
    EXPECT_NE(model.board().item(second.id), nullptr);
}

// A refused token is not treated as a lost connection. The model marks itself rejected and shows
// the connection as idle, not as waiting for another attempt, and nobody is shown as online.
TEST_F(AppModelRoomTest, RefusedTokenSetsTheRejectedState)
{
    room.refuseToken(tokenA, LoopbackRoom::Refusal::status401);
    a.storeToken(tokenA);
    AppModel &model = a.launch();
    LogCapture log;
    ASSERT_TRUE(runUntil([&] { return model.connectionRejected(); }));
    EXPECT_TRUE(model.presence().online.isEmpty());
    EXPECT_EQ(model.connection(), ConnectionState::idle());
    EXPECT_TRUE(log.contains(QStringLiteral("the room no longer knows this computer's token")));
}

// Refused reads are repeated a limited number of times. Two refusals end in a normal start at the
// third read; five make the model stop and stay locked until retryKeychain is called.
TEST_F(AppModelRoomTest, KeychainThatWillNotOpen)
{
    struct Case {
        const char *name;
        int failures;
        bool locked;
    };
    for (const Case c : {Case{"five failures", 5, true}, Case{"opens at the third read", 2, false}}) {
        SCOPED_TRACE(c.name);
        AppDevice device{room, sleeper, network, QStringLiteral("locked")};
        device.storeToken(tokenA);
        auto shut = std::make_shared<ShutKeychain>(device.secrets, c.failures);
        device.keychainAccess = shut;
        LogCapture log;
        AppModel &model = device.launch();
        for (int read = 1; read <= c.failures; ++read) {
            // Waits for the read and also for a sleep to be pending. Advancing as soon as the read
            // was counted could move the clock before the model had begun to wait, and the next
            // read would then not come.
            ASSERT_TRUE(runUntil([&] { return shut->reads == read && sleeper->pendingSleepCount() > 0; }));
            EXPECT_TRUE(model.keychainLocked());
            EXPECT_TRUE(log.contains(
                QStringLiteral("restoreSession: keychain read failed (OSStatus 7), attempt %1").arg(read)));
            sleeper->advance(2);
        }
        if (c.locked) {
            ASSERT_TRUE(runUntil([&] {
                return log.contains(
                    QStringLiteral("restoreSession: the keychain would not open; waiting to be asked again"));
            }));
            EXPECT_TRUE(model.keychainLocked());
            // Still five after the last advance: having given up, the model does not read again on
            // its own.
            EXPECT_EQ(shut->reads, 5);
            EXPECT_FALSE(model.token().has_value());

            model.retryKeychain(); // the person's "try again", once the keyring opened
            ASSERT_TRUE(device.connected());
        } else {
            ASSERT_TRUE(device.connected());
            // Two refused reads and the one that gave the token.
            EXPECT_EQ(shut->reads, 3);
        }
        EXPECT_FALSE(model.keychainLocked());
        device.quit();
    }
}

// With no token stored, the model asks the server once whether an invite waits for this computer.
// Only an answer with an inviteId leads to a join; a 404, a 500 and JSON without that key all end
// as an ordinary first run. A computer that was paired before does not ask.
TEST_F(AppModelRoomTest, FirstRunHandoff)
{
    using Response = LoopbackHttpServer::Response;
    struct Case {
        const char *name;
        std::optional<Response> answer; // none: paired before, no request at all
        std::optional<QString> joined;
    };
    const Case cases[] = {
        {"nothing waiting", Response::withStatus(404), std::nullopt},
        {"server failing", Response::withStatus(500), std::nullopt},
        {"undecodable", Response::json("{\"invite\":1}"), std::nullopt},
        {"an invite", Response::json("{\"inviteId\":\"inv-42\"}"), QStringLiteral("inv-42")},
        {"paired before", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The room and its HTTP server are shared by all the cases, so old requests are cleared to
        // let the count below speak for this case alone.
        room.http().clearRequests();
        if (c.answer)
            room.http().setRoute("POST", "/handoff", *c.answer);
        AppDevice device{room, sleeper, network, QStringLiteral("first-run")};
        std::optional<QString> joined;
        bool settlingWhileJoining = false;
        device.adjust = [&](AppEnvironment &env) {
            // The remembered couple id is what marks the computer as paired before. It is set
            // while the environment is built, ahead of the model's first look at it.
            if (!c.answer)
                env.defaults->setString(DefaultsKey::pairedCoupleId, QStringLiteral("couple-1"));
            env.joinInvite = [&](QString inviteId) -> QCoro::Task<bool> {
                joined = inviteId;
                // Read from inside the join, since afterwards the model has settled and the
                // difference could no longer be seen. In the cases without an invite this does not
                // run and the flag keeps its false.
                settlingWhileJoining = device.model->isSettling();
                co_return true;
            };
        };
        LogCapture log;
        AppModel &model = device.launch();
        const QString last =
            c.answer ? QStringLiteral("first run it is") : QStringLiteral("paired before, no token now");
        ASSERT_TRUE(runUntil([&] {
            return log.contains(c.joined ? QStringLiteral("an invite was waiting for this computer") : last);
        }));
        EXPECT_TRUE(runUntil([&] { return !model.isSettling(); }));
        EXPECT_EQ(joined, c.joined);
        EXPECT_EQ(settlingWhileJoining, c.joined.has_value());
        const auto requests = room.http().requests(QStringLiteral("/handoff"));
        ASSERT_EQ(requests.size(), c.answer ? 1 : 0);
        if (c.answer) {
            EXPECT_EQ(requests[0].method, "POST");
            EXPECT_TRUE(requests[0].header("x-plm-client").startsWith("mac/"));
            // The request comes before any pairing, so it carries neither a token nor a device id,
            // only the client's name and version.
            EXPECT_TRUE(requests[0].header("authorization").isEmpty());
            EXPECT_TRUE(requests[0].header("x-plm-device").isEmpty());
        }
        device.quit();
    }
}

// The session restored on its own, as the first-run card's "try again" asks
// for it: the handoff holds the settling while it asks (and while a waiting
// invite is joined) and lets go once it is answered.
TEST_F(AppModelRoomTest, RestoringTheSessionOnItsOwnSettlesOnceTheHandoffIsAnswered)
{
    using Response = LoopbackHttpServer::Response;
    struct Case {
        const char *name;
        Response answer;
        std::optional<QString> joined;
    };
    const Case cases[] = {
        {"nothing waiting", Response::withStatus(404), std::nullopt},
        {"an invite", Response::json("{\"inviteId\":\"inv-9\"}"), QStringLiteral("inv-9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        room.http().setRoute("POST", "/handoff", c.answer);
        AppDevice device{room, sleeper, network, QStringLiteral("on-its-own")};
        std::optional<QString> joined;
        bool settlingWhileJoining = false;
        device.adjust = [&](AppEnvironment &env) {
            env.joinInvite = [&](QString inviteId) -> QCoro::Task<bool> {
                joined = inviteId;
                settlingWhileJoining = device.model->isSettling();
                co_return true;
            };
        };
        // Built directly instead of through launch, so that restoreSession runs alone and the rest
        // of a start cannot add changes to the settling count. The model is stored in the device
        // before the task runs because the join above reads it from there.
        device.model = std::make_unique<AppModel>(device.environment());
        AppModel &model = *device.model;
        QSignalSpy settling(&model, &AppModel::isSettlingChanged);
        const auto restoring = runTask([&model](CancellationToken) { return model.restoreSession(); });
        ASSERT_TRUE(restoring.isFinished());
        EXPECT_FALSE(model.isSettling());
        // One change to settling and one back. The join happens between the two, so an invite adds
        // no further change.
        EXPECT_EQ(settling.count(), 2) << "settling while asking, and no longer once answered";
        EXPECT_EQ(joined, c.joined);
        EXPECT_EQ(settlingWhileJoining, c.joined.has_value());
        device.quit();
    }
}

namespace {

// A keyring that gives the token at once but never tells the board link.
class SilentLinkKeychain final : public KeychainAccess {
public:
    SilentLinkKeychain(std::shared_ptr<KeychainAccess> inner, std::shared_ptr<Sleeping> sleeper)
        : m_inner(std::move(inner)), m_sleeper(std::move(sleeper))
    {
    }
    QCoro::Task<ItemRead> read(QString account) override
    {
        if (account == KeychainStore::linkAccount) {
            // Seven days of virtual time stand in for an answer that does not come. The read stays
            // suspended, as the test moves the clock by far less than that.
            co_await m_sleeper->sleep(7 * 86400);
            co_return ItemRead{ItemRead::Missing{}};
        }
        co_return co_await m_inner->read(account);
    }
    QCoro::Task<int> write(QString account, QByteArray data) override
    {
        // The inner task is handed back as it is. Writing and removing behave as with the wrapped
        // keyring; only reading the link account is held up.
        return m_inner->write(std::move(account), std::move(data));
    }
    QCoro::Task<> remove(QString account) override { return m_inner->remove(std::move(account)); }

private:
    std::shared_ptr<KeychainAccess> m_inner;
    std::shared_ptr<Sleeping> m_sleeper;
};

} // namespace

// The start settles once the session and the keyring's link are known; a
// keyring that never tells the link holds the settling only so long.
TEST_F(AppModelRoomTest, AKeyringThatNeverTellsTheLinkHoldsTheSettlingOnlySoLong)
{
    a.keychainAccess = std::make_shared<SilentLinkKeychain>(a.secrets, sleeper);
    a.adjust = [](AppEnvironment &env) {
        env.defaults->setString(DefaultsKey::pairedCoupleId, QStringLiteral("couple-1")); // no handoff
    };
    AppModel &model = a.launch();
    // The sleeper keeps a record of the durations it was asked for, so finding this one shows that
    // the limit on the wait has started. Advancing before that would leave the limit running from
    // a later moment.
    const auto waitsForTheLink = [&] {
        const auto &asked = sleeper->requestedDurations();
        return std::count(asked.begin(), asked.end(), AppModel::linkWaitLongest) == 1;
    };
    ASSERT_TRUE(runUntil(waitsForTheLink)) << "the session is known; the link is awaited";
    EXPECT_TRUE(model.isSettling());
    // Half a second short of the limit the model is still settling; the other half second brings
    // it exactly there. The end is awaited with runUntil because the model goes on only when the
    // event loop turns.
    sleeper->advance(AppModel::linkWaitLongest - 0.5);
    EXPECT_TRUE(model.isSettling());
    sleeper->advance(0.5);
    EXPECT_TRUE(runUntil([&] { return !model.isSettling(); }));
}

// When a note's time runs out, A takes it down on its own board and disk without telling the room.
// The note falls at 5 s and is gone 0.85 s later.
TEST_F(AppModelRoomTest, LocalExpirySendsNothing)
{
    const BoardItem note = noteItem(now(), Wire::truncatedToMilliseconds(now().addingSeconds(5)));
    setRoomBoard(boardWith({note}, now()));
    AppModel &model = connectedA();
    ASSERT_NE(model.board().item(note.id), nullptr);
    sleeper->advance(5);
    ASSERT_TRUE(runUntil([&] { return model.falling().contains(note.id); }));
    sleeper->advance(0.85);
    ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) == nullptr; }));
    EXPECT_EQ(snapshotOnDisk(a)->item(note.id), nullptr);
    sendAfterTheRest(a, room, now());
    // The one frame is the note sent just above. A deletion sent for the expired note would have
    // made it two.
    EXPECT_EQ(opsSentBy(room, "a").size(), 1u) << "the fall was sent";
}

// Takes one block card through its phases and checks after each action both the phase and what was
// sent. Joining one's own block and finishing a block already at rest change nothing, so they send
// nothing.
TEST_F(AppModelRoomTest, BlockActionsSendExactlyOneUpsert)
{
    const BoardItem card = blockCardItem(now());
    setRoomBoard(boardWith({card}, now()));
    AppModel &model = connectedA();

    struct Step {
        const char *name;
        AppModel::BlockAction action;
        bool sends;
        PomodoroPhase phase;
    };
    const Step steps[] = {
        {"start 500 minutes", AppModel::BlockAction::start(500), true, PomodoroPhase::block},
        {"join my own block", AppModel::BlockAction::join(), false, PomodoroPhase::block},
        {"cool down", AppModel::BlockAction::coolDown(), true, PomodoroPhase::coolDown},
        {"done", AppModel::BlockAction::done(), true, PomodoroPhase::resting},
        {"done again", AppModel::BlockAction::done(), false, PomodoroPhase::resting},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        sleeper->advance(0.01); // each action a moment after the last
        const std::size_t before = opsSentBy(room, "a").size();
        // The card is looked up again for each step, because the step before may have replaced it
        // on the board.
        model.block(step.action, *model.blockCard());
        sendAfterTheRest(a, room, now());
        const std::vector<QJsonArray> sent = opsSentBy(room, "a");
        // Each step adds the closing note's frame, and one more if the action sends. Over the five
        // steps the total goes 2, 3, 5, 7, 8.
        ASSERT_EQ(sent.size(), before + (step.sends ? 2 : 1));
        if (step.sends) {
            // The last frame is the closing note, so the action's own frame is the one before it.
            const QJsonArray action = sent[sent.size() - 2];
            ASSERT_EQ(action.size(), 1);
            EXPECT_EQ(action[0].toObject().value("op").toString(), QStringLiteral("upsert"));
        }
        EXPECT_EQ(model.blockCard()->payload.pomodoro()->phase, step.phase);
    }
    EXPECT_EQ(model.blockCard()->payload.pomodoro()->minutes, 25); // rested after a cool-down
    EXPECT_EQ(model.blockCard()->author, PartnerID::a);
}

// A batch made while no client exists is held by the model, shown on the board and counted as
// pending. The next client that can be made takes it over and sends it, after which nothing is
// held.
TEST_F(AppModelRoomTest, DraftSentWithoutAClientWaitsForTheNextOne)
{
    bool failing = true;
    // Stands in for the making of the client. It reads `failing` by reference, so changing the
    // flag in the test is enough to let the next connect succeed. The throw happens inside a
    // coroutine and reaches the model when it awaits the task.
    a.clientFactory = [&](QUrl url, QString token,
                          std::optional<QString> deviceId) -> QCoro::Task<std::shared_ptr<SyncClient>> {
        if (failing)
            throw OutboxFileError(QStringLiteral("The outbox folder could not be opened."));
        co_return SyncClient::make(url, CoupleToken(token), deviceId, &network,
                                   std::make_shared<QtWebSocketTransport>(),
                                   std::make_shared<DurableOutbox>(a.dir.filePath("data/outbox/couple-1")),
                                   SyncClient::Configuration::standard(), sleeper, sleeper);
    };
    a.storeToken(tokenA);
    LogCapture log;
    AppModel &model = a.launch();
    ASSERT_TRUE(runUntil([&] { return log.contains(QStringLiteral("connect: SyncClient init failed:")); }));
    EXPECT_EQ(model.syncClient(), nullptr);

    const BoardItem note = noteItem(now());
    model.editor().stageUpsert(note, true);
    a.sendDraft();
    EXPECT_TRUE(model.lastSendQueued());
    EXPECT_NE(model.board().item(note.id), nullptr);
    EXPECT_EQ(model.heldBatchCount(), 1);
    EXPECT_EQ(model.pendingBatches(), 1);

    failing = false;
    // Asks for a new client directly instead of advancing the clock to the model's own next
    // attempt.
    model.connect();
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(runUntil([&] { return room.ackedBatchIds().size() == 1; }));
    ASSERT_TRUE(runUntil([&] { return model.pendingBatches() == 0; }));
    EXPECT_EQ(model.heldBatchCount(), 0);
    EXPECT_NE(model.board().item(note.id), nullptr);
}

// Unlike a paired computer without a client, one without a token has no room to send to. The draft
// still goes onto the local board and is reported as queued, but no batch is held or pending for
// it.
TEST_F(AppModelRoomTest, WithoutATokenTheBoardStaysLocal)
{
    room.http().setRoute("POST", "/handoff", LoopbackHttpServer::Response::withStatus(404));
    AppModel &model = a.launch();
    ASSERT_TRUE(runUntil([&] { return room.http().requestCount() > 0; }));
    const BoardItem note = noteItem(now());
    model.editor().stageUpsert(note, true);
    a.sendDraft();
    EXPECT_TRUE(model.lastSendQueued());
    EXPECT_NE(model.board().item(note.id), nullptr);
    EXPECT_EQ(model.heldBatchCount(), 0);
    EXPECT_EQ(model.pendingBatches(), 0);
}

// The snapshot over HTTP and the welcome over the socket both bring a board, and either may come
// first. The two boards have different notes and backgrounds, so the result shows which one was
// taken.
TEST_F(AppModelRoomTest, SnapshotAnsweredAfterTheWelcomeIsIgnored)
{
    const Board older = boardWith({noteItem(Date{start - 500})}, Date{start - 500}, BackgroundID::blush);
    const Board newer = boardWith({noteItem(Date{start - 10})}, Date{start - 10}, BackgroundID::lilac);
    setRoomBoard(newer);
    room.setSnapshotBody(QJsonDocument(older.toJson()).toJson(QJsonDocument::Compact));
    // Holds the snapshot back so that the welcome is adopted first.
    room.setSnapshotDelay(150);
    AppModel &model = connectedA();
    EXPECT_EQ(model.board(), newer);
    ASSERT_TRUE(runUntil(
        [&] { return !room.http().requests(QStringLiteral("/couples/couple-1/snapshot")).isEmpty(); }));
    // The request has been made and now has its answer. The short run after this gives A time to
    // read that answer, so the unchanged board means it was ignored, not that it was still on its
    // way.
    ASSERT_TRUE(runUntil([&] { return room.http().pendingCount() == 0; }));
    runToSeeNothingMoreComes(50);
    EXPECT_EQ(model.board(), newer);

    // Before any welcome, the snapshot is the freshest word and is taken.
    AppDevice b{room, sleeper, network, QStringLiteral("b")};
    // With the socket refused there is no welcome, and the room itself still holds the newer
    // board. Seeing the older one on B can therefore only be the work of the snapshot.
    room.setUpgradeStatus(503);
    room.setSnapshotDelay(0);
    b.storeToken(tokenB);
    AppModel &other = b.launch();
    ASSERT_TRUE(runUntil([&] { return other.board() == older; }));
}

// A board adopted from a welcome must not wipe out edits the room has not confirmed. The room
// leaves out its acknowledgement, goes back to a board without the note and reconnects A; the
// pending note has to be laid over the adopted board, in memory and on disk.
TEST_F(AppModelRoomTest, OwnUnacknowledgedEditsSurviveAnAdoptedBoard)
{
    const Board before = boardWith({}, now());
    setRoomBoard(before);
    room.setAckMode(LoopbackRoom::AckMode::skipped);
    AppModel &model = connectedA();
    const BoardItem note = noteItem(now());
    model.editor().stageUpsert(note, true);
    a.sendDraft();
    EXPECT_FALSE(model.lastSendQueued());
    EXPECT_EQ(model.pendingBatches(), 1);

    // The room comes back with a board from before the batch.
    setRoomBoard(before);
    QSignalSpy boards(&model, &AppModel::boardChanged);
    room.dropAll();
    ASSERT_TRUE(
        runUntil([&] { return model.syncClient()->connectionState().is<ConnectionState::Waiting>(); }));
    sleeper->advance(1);
    ASSERT_TRUE(runUntil(
        [&] { return room.acceptedSocketCount() == 2 && !room.framesOfType("welcome", false).empty(); }));
    // The second welcome alone would not be enough to check the board, as it may have been sent
    // but not yet taken. The second presence, sent once it is adopted, is the sign to go on.
    ASSERT_TRUE(runUntil([&] { return room.framesOfType("welcome", false).size() == 2; }));
    // Each welcome, once adopted, sends this computer's presence again.
    ASSERT_TRUE(runUntil([&] { return room.framesOfType("presence", true).size() == 2; }));
    EXPECT_NE(model.board().item(note.id), nullptr);
    EXPECT_NE(snapshotOnDisk(a)->item(note.id), nullptr);
    EXPECT_EQ(model.board().background, before.background);
}

// A second shutdown must find everything already stopped and leave it so: the desktop off, the
// client stopped and the message loop ended. The client is still held afterwards, which is how its
// last state can be read.
TEST_F(AppModelRoomTest, ShutdownTwiceIsSafe)
{
    AppModel &model = connectedA();
    // A static_cast does not check the type. It holds only as long as the device gives its model a
    // CountingDesktop.
    auto *desktop = static_cast<CountingDesktop *>(model.wallpaper());
    ASSERT_NE(desktop, nullptr);
    EXPECT_TRUE(desktop->enabled);
    model.shutdown();
    model.shutdown();
    EXPECT_FALSE(desktop->enabled);
    EXPECT_EQ(model.syncClient()->connectionState(), ConnectionState::stopped());
    ASSERT_TRUE(runUntil([&] { return model.messageTask().isFinished(); }));
}

namespace {

QString frame(const ServerMessage &message)
{
    return QString::fromUtf8(Wire::encode(message));
}

} // namespace

// Sends the messages straight to A, one kind after another, on a single connection. Each part
// builds on the state left by the one before, so their order matters: the names set first are the
// ones later kept, and the last roster removes what the earlier messages stored.
TEST_F(AppModelRoomTest, RoomMessagesChangeWhatTheyName)
{
    AppModel &model = connectedA();
    ASSERT_TRUE(runUntil([&] { return room.framesOfType("presence", true).size() == 1; }));
    // Counts desktop refreshes from before the send, so a rise shows that the message was taken.
    // It works only for messages that refresh the desktop; those that may change nothing are sent
    // directly and awaited in another way.
    const auto sendToA = [&](const ServerMessage &message) {
        const int refreshes = a.desktopRefreshes;
        room.sendTo(tokenA, frame(message));
        return runUntil([&] { return a.desktopRefreshes > refreshes; }, 2000);
    };

    // The other person comes online: presence goes out again; staying online sends nothing more.
    ServerMessage::Roster roster;
    roster.online = {PartnerID::a, PartnerID::b};
    roster.names = SlotNames(QStringLiteral("Ada"), QStringLiteral("Bo"));
    ASSERT_TRUE(sendToA({roster}));
    EXPECT_TRUE(model.presence().isOnline(PartnerID::b));
    ASSERT_TRUE(runUntil([&] { return room.framesOfType("presence", true).size() == 2; }));
    EXPECT_EQ(model.myDisplayName(), QStringLiteral("Ada"));
    EXPECT_EQ(model.partnerDisplayName(), QStringLiteral("Bo"));
    EXPECT_EQ(model.presence().names.value(PartnerID::b), QStringLiteral("Bo"));
    // Two different refusals in one roster: a new name for A, who already has one, and A's own
    // name in other capitals given for the partner.
    roster.names = SlotNames(QStringLiteral("Someone else"), QStringLiteral("ADA"));
    room.sendTo(tokenA, frame({roster}));
    // Messages are read in order: once a later one is taken, so was the roster.
    ServerMessage::Presence nothingYet;
    nothingYet.from = PartnerID::b;
    ASSERT_TRUE(sendToA({nothingYet}));
    runToSeeNothingMoreComes(50);
    EXPECT_EQ(room.framesOfType("presence", true).size(), 2u);
    EXPECT_EQ(model.myDisplayName(), QStringLiteral("Ada"));     // a set name is kept
    EXPECT_EQ(model.partnerDisplayName(), QStringLiteral("Bo")); // my own name is not theirs
    EXPECT_FALSE(model.partnerNames().contains(PartnerID::b));

    // Presence is stored under its sender; none of either removes the entries.
    ServerMessage::Presence presence;
    presence.from = PartnerID::b;
    presence.nowPlaying =
        NowPlaying{true, 1000, now(), 200000, "Song", "Band", std::nullopt, MusicSource::spotify};
    ASSERT_TRUE(sendToA({presence}));
    EXPECT_EQ(model.presence().nowPlaying.value(PartnerID::b).title, QStringLiteral("Song"));
    // An empty presence is a message too: with nothing playing in it, the song stored for that
    // sender is removed instead of being left as it was.
    ASSERT_TRUE(sendToA({ServerMessage::Presence{PartnerID::b, std::nullopt, std::nullopt, Activity::idle}}));
    EXPECT_FALSE(model.presence().nowPlaying.contains(PartnerID::b));

    // A calendar message always clears calendarUnavailable.
    ServerMessage::Calendar calendar;
    calendar.slot = PartnerID::b;
    calendar.status = CalendarStatus::pending;
    ASSERT_TRUE(sendToA({calendar}));
    EXPECT_EQ(model.presence().calendarStatus.value(PartnerID::b), CalendarStatus::pending);
    EXPECT_FALSE(model.presence().calendarUnavailable);

    // The thread is tied on the live board and its snapshot.
    const Date tied = Wire::truncatedToMilliseconds(now());
    ASSERT_TRUE(sendToA({ServerMessage::Thread{tied}}));
    EXPECT_EQ(model.board().threadTiedAt, tied);
    EXPECT_EQ(snapshotOnDisk(a)->threadTiedAt, tied);

    // Errors are logged; only a refused token changes anything.
    LogCapture log;
    const Board before = model.board();
    room.sendTo(tokenA,
                frame({ServerMessage::Error{ServerErrorCode::fromRawValue("too_fast"), "slow down"}}));
    room.sendTo(tokenA, frame({ServerMessage::Error{ServerErrorCode::badMessage(), "what?"}}));
    // The messages are taken in order, so once the second error is logged the first has been
    // handled as well.
    ASSERT_TRUE(
        runUntil([&] { return log.contains(QStringLiteral("the room could not read a frame: what?")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("room error too_fast: slow down")));
    EXPECT_FALSE(model.connectionRejected());
    EXPECT_EQ(model.board(), before);

    // The other person leaves the board: their entries and name go.
    roster.paired = {PartnerID::a};
    roster.names = {};
    // The roster is reused and its online list still names b. It is the paired set, now without b,
    // that makes the model drop their calendar status and name.
    ASSERT_TRUE(sendToA({roster}));
    EXPECT_EQ(model.presence().paired, QSet<PartnerID>{PartnerID::a});
    EXPECT_FALSE(model.presence().calendarStatus.contains(PartnerID::b));
    EXPECT_TRUE(model.partnerDisplayName().isEmpty());
}

// Keeping acts on the note where it lives. One on the board is changed and sent at once, with any
// staged edit of it brought into line; one that exists only in the draft is changed there and
// waits for the draft to be sent.
TEST_F(AppModelRoomTest, KeepingANote)
{
    const BoardItem live = noteItem(now(), Wire::truncatedToMilliseconds(now().addingSeconds(3600)));
    setRoomBoard(boardWith({live}, now()));
    AppModel &model = connectedA();
    sleeper->advance(0.5);

    // Kept up while its text is being edited: one upsert goes now, the staged edit follows 1 ms newer.
    BoardItem edited = live;
    edited.center = {900, 100};
    model.editor().stageUpsert(edited, true);
    model.keep(live.id, true);
    ASSERT_TRUE(runUntil([&] { return opsSentBy(room, "a").size() == 1; }));
    const QJsonArray sent = opsSentBy(room, "a")[0];
    ASSERT_EQ(sent.size(), 1);
    const BoardItem sentItem = Op::fromJson(WireValue(sent[0])).asUpsert()->item;
    EXPECT_EQ(sentItem.expiresAt(), std::nullopt);
    // The frame carries the note as it stands on the board. The moved centre is still an unsent
    // edit and stays in the draft.
    EXPECT_EQ(sentItem.center, live.center);
    ASSERT_EQ(model.editor().draftOps().size(), 1u);
    const BoardItem staged = model.editor().draftOps()[0].asUpsert()->item;
    EXPECT_EQ(staged.expiresAt(), std::nullopt);
    EXPECT_EQ(staged.center, QPointF(900, 100));
    // The staged edit has to be newer than what was just sent, or it would not count as the later
    // version when the draft goes out.
    EXPECT_EQ(Wire::milliseconds(staged.updatedAt) - Wire::milliseconds(sentItem.updatedAt), 1);
    EXPECT_EQ(staged.updatedAt, Wire::truncatedToMilliseconds(staged.updatedAt));
    EXPECT_EQ(model.board().item(live.id)->expiresAt(), std::nullopt);

    // Let come down while it exists only in the draft: an undoable staged change, nothing sent.
    const BoardItem fresh = noteItem(now());
    model.editor().stageUpsert(fresh, true);
    // The staging of the new note is already one step, so the depth is compared with this value
    // and not with a fixed number.
    const auto depth = model.editor().undoDepth();
    model.keep(fresh.id, false);
    EXPECT_EQ(model.editor().undoDepth(), depth + 1);
    const Board projected = model.editor().projected(model.board());
    const BoardItem *shown = projected.item(fresh.id);
    ASSERT_NE(shown, nullptr);
    // A note let come down is given a day, 86400 s, from now. The time is cut to whole
    // milliseconds both before and after the addition, because the comparison is exact.
    EXPECT_EQ(shown->expiresAt(),
              Wire::truncatedToMilliseconds(Wire::truncatedToMilliseconds(now()).addingSeconds(86400)));

    // Not a note, or nowhere: nothing.
    model.keep(QUuid::createUuid(), true);
    (void)model.editor().takeDraft(); // the staged notes stay out of what is sent next
    sendAfterTheRest(a, room, now());
    // One frame from keeping the live note and one from the closing note. Neither the change in
    // the draft nor the unknown id sent anything.
    EXPECT_EQ(opsSentBy(room, "a").size(), 2u);
}

// Counted from the start, the note is due at 5 s and the pass at that moment leaves it alone
// because it is being written. The next look comes at 65 s. Writing ends at 6 s, which does not
// bring the look forward: at 64 s the note is still up, and at 65 s it falls.
TEST_F(AppModelRoomTest, ExpiryLeavesTheNoteBeingWrittenAndLooksAgainAMinuteLater)
{
    const BoardItem note = noteItem(now(), Wire::truncatedToMilliseconds(now().addingSeconds(5)));
    setRoomBoard(boardWith({note}, now()));
    AppModel &model = connectedA();
    model.editor().setWriting(note.id);
    // Each advance runs the expiry's pass at its moment, and what the pass
    // starts (its next look, a fall) before the clock moves on.
    sleeper->advance(5);
    sleeper->advance(1);
    EXPECT_TRUE(model.falling().isEmpty());
    EXPECT_NE(model.board().item(note.id), nullptr);
    model.editor().setWriting(std::nullopt);
    sleeper->advance(58);
    EXPECT_TRUE(model.falling().isEmpty());
    sleeper->advance(1); // 60 s after the pass that left it up
    ASSERT_TRUE(runUntil([&] { return model.falling().contains(note.id); }));
    sleeper->advance(0.85);
    ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) == nullptr; }));

    // A board whose notes do not expire runs no expiry task.
    ASSERT_TRUE(runUntil([&] { return model.expiryTask().isFinished(); }));
    EXPECT_EQ(model.board().nextExpiry(), std::nullopt);
}

// Calling connect again while a client is still being made must leave only one in use. The earlier
// client is stopped, its message loop ends, and of the two new calls only the later one gets as
// far as a socket.
TEST_F(AppModelRoomTest, ConnectingTwiceRetiresTheFirstClient)
{
    AppModel &model = connectedA();
    // Copies of the client and of its task are kept because the model lets go of its own at once.
    // Without them there would be nothing left to ask whether the old connection really ended.
    const auto first = model.syncClient();
    const auto firstTask = model.messageTask();
    LogCapture log;
    model.connect();
    model.connect();
    EXPECT_EQ(model.syncClient(), nullptr); // retired at once; the next one is on its way
    ASSERT_TRUE(runUntil([&] { return firstTask.isFinished(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("message stream finished")));
    ASSERT_TRUE(runUntil([&] { return first->connectionState() == ConnectionState::stopped(); }));
    ASSERT_TRUE(runUntil([&] { return model.syncClient() && model.syncClient()->isConnected(); }));
    EXPECT_NE(model.syncClient(), first);
    // Only the second call's client was kept: one socket, one more client made.
    ASSERT_TRUE(runUntil([&] { return room.openSocketCount() == 1; }));
    runToSeeNothingMoreComes(50);
    // The first connection and the one that was kept. A client from the first of the two calls
    // would have made it three, and the short run before this gives such a late socket time to
    // show up.
    EXPECT_EQ(room.acceptedSocketCount(), 2);
}
