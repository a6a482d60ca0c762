/*
 * Drives SyncClient over real loopback sockets against a LoopbackRoom, while back-off and
 * heartbeat waits run on a ManualSleeper that moves only when a test advances it. A batch goes
 * from send into the outbox on disk and over the socket; the room's ack returns through the
 * message stream, and markAcked then lets the batch go. Socket events come in their own time, so
 * tests poll with runUntil, and they advance the clock only after the wait it should end has
 * begun.
 */
#include "core/model/wire.h"
#include "core/model/wire_decoding_error.h"
#include "core/outbox/durable_outbox.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/manual_sleeper.h"
#include "core/support/transport_error.h"
#include "core/sync/qt_web_socket_transport.h"
#include "core/sync/sync_client.h"

#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/loopback_room.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillet;
using quillet::test::LogCapture;
using quillet::test::LoopbackRoom;
using quillet::test::runTask;
using quillet::test::runUntil;

namespace {

// The parts between the dots matter to the tests: the second is the couple id seen in request
// paths, the third is the slot, a or b, and the last is the secret that must not reach the log.
const QString tokenA = QStringLiteral("pl1.couple-1.a.s3cretalpha");
const QString tokenB = QStringLiteral("pl1.couple-1.b.s3cretbravo");

// Later checks rely on this shape: the receiver expects two ops in each batch, and the board must
// end up lilac. The item id is new on each call, and the deletion's date moves by i seconds.
std::vector<Op> opsFor(int i)
{
    return {Op::deleteItem(QUuid::createUuid(), Date{1700000000.0 + i}),
            Op::setBackground(BackgroundID::lilac)};
}

class SyncClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        room.addDevice(tokenA);
        room.addDevice(tokenB);
        ASSERT_TRUE(room.start());
    }
    void TearDown() override
    {
        // Some tests have shut a client down already, so shutdown must stand being called twice.
        for (auto &client : clients)
            client->shutdown();
    }

    QString outboxFolder(const QString &name) const { return dir.filePath(name); }

    // Returns an idle client; the test calls connect itself. A second client for the same token
    // uses the same outbox folder and so finds the batches the first one left.
    std::shared_ptr<SyncClient>
    makeClient(const QString &token = tokenA,
               SyncClient::Configuration configuration = SyncClient::Configuration::standard(),
               std::optional<QString> deviceId = QStringLiteral("mac-1"),
               std::shared_ptr<ManualSleeper> clock = nullptr)
    {
        // A default argument cannot name a member of the fixture, so null stands for the shared
        // sleeper.
        clock = clock ? clock : sleeper;
        // Sections count from 0, so tokenA gives "a"; tests that look at the files rely on that
        // folder name.
        auto outbox = std::make_shared<DurableOutbox>(outboxFolder(token.section('.', 2, 2)));
        // The manual clock fills both of the last two parameters, so the dates put on batches come
        // from it as well as the waits.
        auto client =
            SyncClient::make(room.serverUrl(), CoupleToken(token), deviceId, &network,
                             std::make_shared<QtWebSocketTransport>(), outbox, configuration, clock, clock);
        clients.push_back(client);
        return client;
    }

    // Every message the client has handed on so far.
    std::vector<ServerMessage> drain(const std::shared_ptr<SyncClient> &client)
    {
        // Messages are taken out of the client's buffer, so a later drain, or a bufferedCount
        // check, sees only what has arrived since.
        std::vector<ServerMessage> messages;
        auto stream = client->messages();
        // next() waits when the buffer is empty, so the count is asked first and the loop ends
        // without blocking.
        while (stream.bufferedCount() > 0) {
            auto next = runTask([stream](CancellationToken token) { return stream.next(token); });
            if (auto message = next.resultNow())
                messages.push_back(*message);
        }
        return messages;
    }

    // Takes what the client handed on, and lets go of each batch the room
    // acknowledged, as the app does once it has handled the ack.
    void actOnAcks(const std::shared_ptr<SyncClient> &client)
    {
        // Messages other than acks are dropped here; a test that needs them has to drain for
        // itself.
        for (const ServerMessage &message : drain(client))
            if (const auto *ack = message.as<ServerMessage::Ack>())
                runTask([&](CancellationToken) { return client->markAcked(ack->batchId); });
    }
    // A batch counts until markAcked has taken it, not merely until the room's ack has arrived.
    qsizetype pendingCount(const std::shared_ptr<SyncClient> &client)
    {
        return runTask([&](CancellationToken) { return client->pendingCount(); }).resultNow();
    }

    // Looks only at the current state, so one that comes and goes between two checks can be
    // missed. Wait for a state that stays, such as a back-off wait under the manual clock.
    bool waitForState(const std::shared_ptr<SyncClient> &client, const ConnectionState &state, int ms = test::failureBoundMs)
    {
        return runUntil([&] { return client->connectionState() == state; }, ms);
    }

    // The task may refer to the arguments because runTask finishes before this returns. Each call
    // without an id makes a new batch id.
    SendOutcome send(const std::shared_ptr<SyncClient> &client, std::vector<Op> ops,
                     QUuid id = QUuid::createUuid())
    {
        return runTask([&](CancellationToken) { return client->send(ops, id); }).resultNow();
    }

    LoopbackRoom room;
    QTemporaryDir dir;
    QNetworkAccessManager network;
    // The starting time is also the createdAt that tests expect on batches sent before the clock
    // moves.
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{1700000000});
    // Declared last, so the fixture lets go of its clients before the network manager and the room
    // are destroyed.
    std::vector<std::shared_ptr<SyncClient>> clients;
};

} // namespace

TEST_F(SyncClientTest, ConnectsOnceWithTheTokenAndDeviceHeaders)
{
    auto client = makeClient();
    EXPECT_EQ(client->connectionState(), ConnectionState::idle());
    client->connect();
    // The state changes inside connect() itself; the event loop has not run yet.
    EXPECT_EQ(client->connectionState(), ConnectionState::connecting());
    // A second call while connecting must not open a second socket, as the accepted count of 1
    // below confirms.
    client->connect();
    // A buffered message shows that the room has answered, which the connected state alone would
    // not.
    ASSERT_TRUE(runUntil([&] { return client->messages().bufferedCount() > 0; }));
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(room.acceptedSocketCount(), 1);
    const auto messages = drain(client);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].as<ServerMessage::Welcome>(), nullptr);

    const auto &request = room.requests().back();
    EXPECT_EQ(request.path, QStringLiteral("/couples/couple-1/ws"));
    EXPECT_EQ(request.header("authorization"), "Bearer " + tokenA.toUtf8());
    EXPECT_EQ(request.header("x-plm-device"), "mac-1");

    // Without a device id the header is left out altogether, not sent empty.
    auto anonymous = makeClient(tokenB, SyncClient::Configuration::standard(), std::nullopt);
    anonymous->connect();
    ASSERT_TRUE(runUntil([&] { return room.acceptedSocketCount() == 2; }));
    EXPECT_FALSE(room.requests().back().headers.contains("x-plm-device"));
}

TEST_F(SyncClientTest, FailedAttemptsBackOffUntilAFrameArrives)
{
    LogCapture logs;
    // With the room stopped, each attempt fails and leads to the next back-off wait.
    room.stop();
    auto client = makeClient();
    client->connect();
    // The wait doubles from 1 s; after 32 would come 64, which the cap turns into 60, and it stays
    // there.
    const std::vector<double> expected{1, 2, 4, 8, 16, 32, 60, 60};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(waitForState(client, ConnectionState::waiting(qint64(i) + 1, expected[i])))
            << i << ": " << client->connectionState().description().toStdString();
        // The eighth wait is left running, so the client is still waiting when the checks below
        // look at it.
        if (i + 1 < expected.size())
            sleeper->advance(expected[i]);
    }
    // Each attempt also starts (and ends) a 30 s heartbeat: the QWebSocket
    // transport hands back a socket before the handshake is answered.
    std::vector<double> waits;
    // No back-off step is 30 s, so leaving that value out removes heartbeats and nothing else.
    std::copy_if(sleeper->requestedDurations().begin(), sleeper->requestedDurations().end(),
                 std::back_inserter(waits), [](double d) { return d != 30; });
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(sleeper->pendingSleepCount(), 1); // only the back-off wait is left
    EXPECT_TRUE(logs.contains(QStringLiteral("connecting attempt 1 to 127.0.0.1")));
    EXPECT_TRUE(logs.contains(QStringLiteral("connecting attempt 2 to 127.0.0.1")));
    EXPECT_TRUE(logs.contains(QStringLiteral("connection ended: ")));

    // disconnect() keeps the count: the next loop goes on from attempt 9.
    client->disconnect();
    EXPECT_EQ(client->connectionState(), ConnectionState::stopped());
    client->connect();
    ASSERT_TRUE(waitForState(client, ConnectionState::waiting(9, 60)));
    EXPECT_TRUE(logs.contains(QStringLiteral("connecting attempt 9 to 127.0.0.1")));

    // Only a received frame resets it.
    ASSERT_TRUE(room.start());
    sleeper->advance(60);
    // Being connected is not enough here: the count falls to 0 only with the first frame. A drop
    // before that would lead to attempt 10 and 60 s instead of attempt 1 and 1 s.
    ASSERT_TRUE(runUntil([&] { return client->isConnected() && client->backoffAttempt() == 0; }));
    room.dropAll();
    ASSERT_TRUE(waitForState(client, ConnectionState::waiting(1, 1)));
    EXPECT_TRUE(logs.contains(QStringLiteral("connection closed; reconnecting")));
}

TEST_F(SyncClientTest, EveryStateChangeIsAnnouncedOnceWithTheNewState)
{
    auto client = makeClient();
    std::vector<ConnectionState> announced;
    // The lambda takes the client by reference: a shared_ptr copy held by the client's own
    // connection would keep it alive for good.
    QObject::connect(client.get(), &SyncClient::connectionStateChanged, client.get(),
                     [&](const ConnectionState &state) {
                         EXPECT_EQ(state, client->connectionState()); // already stored
                         announced.push_back(state);
                     });
    client->connect();
    // The client can count as connected before the handshake is answered, so the room's side is
    // checked too; otherwise dropAll might find no socket to drop.
    ASSERT_TRUE(runUntil([&] { return client->isConnected() && room.openSocketCount() == 1; }));
    room.dropAll();
    ASSERT_TRUE(waitForState(client, ConnectionState::waiting(1, 1)));
    client->disconnect();
    client->disconnect(); // an equal store is silent

    const std::vector<ConnectionState> expected{ConnectionState::connecting(), ConnectionState::connected(),
                                                ConnectionState::waiting(1, 1), ConnectionState::stopped()};
    EXPECT_EQ(announced, expected);
}

TEST_F(SyncClientTest, AReceiverMayDisconnectFromTheAnnouncement)
{
    auto client = makeClient();
    QObject::connect(client.get(), &SyncClient::connectionStateChanged, client.get(),
                     [&](const ConnectionState &state) {
                         // This runs in the middle of the client's own connecting work, which must
                         // see afterwards that it has been stopped and start no heartbeat.
                         if (state.isConnected())
                             client->disconnect();
                     });
    client->connect();
    ASSERT_TRUE(waitForState(client, ConnectionState::stopped()));
    ASSERT_TRUE(runUntil([&] { return room.openSocketCount() == 0; }));
    quillet::test::runToSeeNothingMoreComes(100);
    // Stopped for good: no heartbeat left waiting, no further attempt, no socket.
    EXPECT_EQ(client->connectionState(), ConnectionState::stopped());
    EXPECT_EQ(sleeper->pendingSleepCount(), 0);
    EXPECT_EQ(room.openSocketCount(), 0);
    // The disconnect may come before the room has accepted the socket, so both 0 and 1 are right.
    EXPECT_LE(room.acceptedSocketCount(), 1);
}

TEST_F(SyncClientTest, OpenParsesTheTokenAndOpensTheOutboxOffTheLoop)
{
    // open() uses the default outbox directory, which depends on the couple id and lies outside
    // the test's temporary folder. A fresh id makes sure that it starts empty, and Id128 adds only
    // hex digits, so no extra dot gets into the token.
    const QString coupleId = QStringLiteral("c") + QUuid::createUuid().toString(QUuid::Id128);
    const QString token = QStringLiteral("pl1.%1.a.s3cretalpha").arg(coupleId);
    auto opened = runTask([&](CancellationToken) {
        return SyncClient::open(room.serverUrl(), token, QStringLiteral("mac-1"), &network);
    });
    auto client = opened.resultNow();
    // Not made by makeClient, so it is added by hand for TearDown to shut down.
    clients.push_back(client);
    EXPECT_EQ(client->token().coupleId(), coupleId);
    EXPECT_EQ(client->connectionState(), ConnectionState::idle());
    EXPECT_TRUE(QFileInfo(SyncClient::defaultOutboxDirectory(coupleId)).isDir());
    EXPECT_EQ(runTask([&](CancellationToken) { return client->pendingCount(); }).resultNow(), 0);

    auto refused = runTask([&](CancellationToken) {
        return SyncClient::open(room.serverUrl(), QStringLiteral("not a token"), std::nullopt, &network);
    });
    // The parse error is kept in the task and thrown only when its result is asked for.
    EXPECT_THROW(refused.resultNow(), QuilletCoreError);
}

TEST_F(SyncClientTest, AServerErrorOnTheUpgradeIsRetried)
{
    LogCapture logs;
    // A 500 counts as a passing trouble and leads to back-off, unlike the 401 and 403 of the next
    // test, which end the attempts.
    room.setUpgradeStatus(500);
    auto client = makeClient();
    client->connect();
    ASSERT_TRUE(waitForState(client, ConnectionState::waiting(1, 1)));
    EXPECT_TRUE(logs.contains(QStringLiteral("connection ended: The server answered 500.")));
    // Zero makes the room accept upgrades again.
    room.setUpgradeStatus(0);
    sleeper->advance(1);
    ASSERT_TRUE(runUntil([&] { return client->isConnected() && room.openSocketCount() == 1; }));
}

TEST_F(SyncClientTest, ARefusedTokenIsFinalUntilDisconnect)
{
    // The first two refusals answer the upgrade with an HTTP status; the third closes a socket
    // with code 1008, policy violation. All three must end in the same state with the same error.
    for (const auto refusal : {LoopbackRoom::Refusal::status401, LoopbackRoom::Refusal::status403,
                               LoopbackRoom::Refusal::close1008}) {
        room.refuseToken(tokenA, refusal);
        auto client = makeClient();
        client->connect();
        ASSERT_TRUE(waitForState(client, ConnectionState::rejected())) << int(refusal);
        const auto messages = drain(client);
        std::vector<ServerMessage> errors;
        // Other messages may be in the buffer as well, so only the errors are counted; the app
        // must be told exactly once.
        for (const auto &message : messages) {
            if (message.as<ServerMessage::Error>())
                errors.push_back(message);
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].as<ServerMessage::Error>()->code, ServerErrorCode::unauthorized());
        EXPECT_EQ(errors[0].as<ServerMessage::Error>()->message,
                  QStringLiteral("this computer's token was replaced"));

        // No further attempt, even as time passes; connect() does nothing.
        const auto requestsBefore = room.requests().size();
        // An hour is far beyond the 60 s cap, so a back-off wait left behind would end here and
        // cause a request.
        sleeper->advance(3600);
        client->connect();
        quillet::test::runToSeeNothingMoreComes(50);
        EXPECT_EQ(room.requests().size(), requestsBefore);
        EXPECT_EQ(client->connectionState(), ConnectionState::rejected());

        // disconnect() is the way out of the rejected state: it leads to stopped, from which
        // connect() tries again.
        client->disconnect();
        EXPECT_EQ(client->connectionState(), ConnectionState::stopped());
        room.refuseToken(tokenA, LoopbackRoom::Refusal::none);
        client->connect();
        ASSERT_TRUE(runUntil([&] { return client->isConnected() && room.openSocketCount() == 1; }));
        // Shut down now and not in TearDown, because the next round uses the same token and
        // expects its own socket to be the only one open.
        client->shutdown();
        ASSERT_TRUE(runUntil([&] { return room.openSocketCount() == 0; }));
    }
}

TEST_F(SyncClientTest, BatchesSentWhileWaitingAreFilesThenResentInOrderAndRemovedOnAck)
{
    room.stop();
    auto client = makeClient();
    client->connect();
    ASSERT_TRUE(waitForState(client, ConnectionState::waiting(1, 1)));

    std::vector<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(QUuid::createUuid());
        const auto outcome = send(client, opsFor(i), ids.back());
        EXPECT_TRUE(outcome.isQueued());
        // Sequence numbers start at 0 in an empty outbox and go up by one with each batch.
        EXPECT_EQ(outcome.batch().sequence, i);
        EXPECT_EQ(outcome.batch().createdAt, Date{1700000000});
    }
    // File names begin with the sequence padded to twelve digits, so sorting by name gives the
    // order of sending.
    const QStringList files = QDir(outboxFolder("a")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[1], QStringLiteral("000000000001-%1.json").arg(Wire::uuidText(ids[1])));

    // A restart in between loses nothing.
    auto reopened = std::make_shared<DurableOutbox>(outboxFolder("a"));
    EXPECT_EQ(reopened->count(), 3);

    ASSERT_TRUE(room.start());
    sleeper->advance(1);
    // The condition also does the app's part on each pass: without markAcked the count would never
    // reach 0.
    ASSERT_TRUE(runUntil([&] {
        actOnAcks(client);
        return pendingCount(client) == 0;
    }));
    // True selects frames that came from clients, false those the room sent. Exactly three means
    // that no batch was sent twice.
    const auto sent = room.framesOfType(QStringLiteral("ops"), true);
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QJsonDocument::fromJson(sent[i].text.toUtf8()).object().value("batchId").toString(),
                  Wire::uuidText(ids[i]));
    // The count drops when the ack is taken; the file goes once its deletion is on disk.
    EXPECT_TRUE(runUntil([&] { return QDir(outboxFolder("a")).entryList(QDir::Files).isEmpty(); }));

    // On an open socket a new batch is transmitted at once.
    EXPECT_TRUE(send(client, opsFor(9)).isTransmitted());
}

TEST_F(SyncClientTest, WithoutRetransmitOnConnectOnlyResendPendingSends)
{
    // A 30 s heartbeat and a back-off from 1 s doubling to 60 s, as elsewhere; the final false
    // turns off resending on connect.
    auto client = makeClient(tokenA, SyncClient::Configuration(30, ReconnectBackoff(1, 2, 60), false));
    // The client is still idle, so this batch only goes into the outbox.
    send(client, opsFor(0));
    client->connect();
    ASSERT_TRUE(runUntil([&] { return client->isConnected() && room.openSocketCount() == 1; }));
    // Gives an unwanted resend time to show itself before the frames are checked.
    quillet::test::runToSeeNothingMoreComes(50);
    EXPECT_TRUE(room.framesOfType(QStringLiteral("ops"), true).empty());
    runTask([&](CancellationToken) { return client->resendPending(); });
    ASSERT_TRUE(runUntil([&] { return room.ackedBatchIds().size() == 1; }));
    ASSERT_TRUE(runUntil([&] {
        actOnAcks(client);
        return pendingCount(client) == 0;
    }));
}

// A batch kept from before is on its way until the reader of the messages
// has acted on the room's ack: a welcome read with the ack, from a room that
// did not have the batch yet, finds it still waiting, and it goes (file and
// all) only once the reader lets it go.
TEST_F(SyncClientTest, AnAckedBatchStaysOnItsWayUntilTheReaderHasActedOnTheAck)
{
    const QUuid id = QUuid::createUuid();
    {
        // Sent from an earlier run, while the room was out of reach.
        DurableOutbox earlier(outboxFolder("a"));
        // Written straight to the folder. This outbox is gone at the end of the scope, before
        // makeClient opens the same files.
        runTask([&](CancellationToken) { return earlier.append(opsFor(0), id, Date{1700000000}); });
    }
    room.setWelcomesLate(true);
    auto client = makeClient();
    // Opening the outbox reads its folder, so the kept batch is known before there is any
    // connection.
    ASSERT_EQ(client->waitingBatches().size(), 1u);
    client->connect();
    // The welcome made before the batch reached the room comes with its ack.
    ASSERT_TRUE(runUntil([&] { return client->messages().bufferedCount() == 2; }));
    const auto messages = drain(client);
    ASSERT_NE(messages[0].as<ServerMessage::Welcome>(), nullptr);
    ASSERT_NE(messages[1].as<ServerMessage::Ack>(), nullptr);
    ASSERT_EQ(client->waitingBatches().size(), 1u) << "let go before the reader acted on the ack";
    EXPECT_EQ(client->waitingBatches()[0].batchId, id);
    EXPECT_EQ(QDir(outboxFolder("a")).entryList(QDir::Files).size(), 1);

    runTask([&](CancellationToken) { return client->markAcked(id); });
    // No polling is needed here: once the markAcked task has finished, the file is gone too.
    EXPECT_TRUE(client->waitingBatches().empty());
    EXPECT_TRUE(QDir(outboxFolder("a")).entryList(QDir::Files).isEmpty());
}

TEST_F(SyncClientTest, HeartbeatsAndOddFramesFromTheRoom)
{
    auto client = makeClient();
    // An interval of 0 turns heartbeats off for this client.
    auto quiet = makeClient(tokenB, SyncClient::Configuration(0, ReconnectBackoff(1, 2, 60), true));
    client->connect();
    quiet->connect();
    ASSERT_TRUE(runUntil([&] { return room.openSocketCount() == 2; }));
    // Each heartbeat sleep must have begun before virtual time moves past it.
    const auto heartbeatSleepsBegun = [&] {
        // The sleeper keeps a record of each wait ever asked for, finished ones included, so the
        // count only grows: the second beat needs two 30 s waits.
        return std::count(sleeper->requestedDurations().begin(), sleeper->requestedDurations().end(), 30.0);
    };
    for (int beat = 1; beat <= 2; ++beat) {
        ASSERT_TRUE(runUntil([&] { return heartbeatSleepsBegun() >= beat; }));
        sleeper->advance(30);
        ASSERT_TRUE(runUntil(
            [&] { return room.framesOfType(QStringLiteral("hb-ack"), false).size() == size_t(beat); }));
    }
    for (const auto &frame : room.framesOfType(QStringLiteral("hb"), true))
        EXPECT_EQ(frame.slot, QStringLiteral("a")); // the client with interval 0 sent none
    // Takes the welcome out, so that the buffer count below starts at 0.
    drain(client);

    // "hb" from the room is ignored; a message in a binary frame reads like text;
    // an ack for a batch the outbox does not hold is still handed on.
    const QUuid stranger = QUuid::createUuid();
    // The raw string stops just before the id; the closing quote and brace are added after it.
    const QByteArray ack = R"({"v":1,"type":"ack","batchId":")" + Wire::uuidText(stranger).toUtf8() + "\"}";
    room.sendTo(tokenA, QStringLiteral("hb"));
    // Text that cannot be parsed is dropped without a message and without ending the connection.
    room.sendTo(tokenA, QStringLiteral("{not json"));
    room.sendBinaryTo(tokenA, ack);
    // Frames arrive in order, so once the ack, sent last, is here, the two before it have been
    // dealt with. The short run afterwards would show a late extra.
    ASSERT_TRUE(runUntil([&] { return client->messages().bufferedCount() == 1; }));
    quillet::test::runToSeeNothingMoreComes(20);
    const auto messages = drain(client);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_NE(messages[0].as<ServerMessage::Ack>(), nullptr);
    EXPECT_EQ(messages[0].as<ServerMessage::Ack>()->batchId, stranger);
}

TEST_F(SyncClientTest, ASocketSilentForTwoAndAHalfHeartbeatsIsDroppedAndReplaced)
{
    LogCapture logs;
    // Two and a half times the 30 s interval.
    EXPECT_EQ(SyncClient::Configuration::standard().silenceLimit(), 75);
    room.setSilent(true); // takes the socket, then answers nothing
    auto client = makeClient();
    client->connect();
    ASSERT_TRUE(runUntil([&] { return client->isConnected() && room.openSocketCount() == 1; }));

    // Each wait must have begun before virtual time moves past it.
    auto advanceOnce = [&](double seconds) {
        // Taken before advancing, so the last wait in this lambda can tell that the client has
        // gone on to a new sleep.
        const auto begun = sleeper->requestedDurations().size();
        ASSERT_TRUE(runUntil([&] { return sleeper->pendingSleepCount() == 1; }));
        sleeper->advance(seconds);
        ASSERT_TRUE(runUntil([&] { return sleeper->requestedDurations().size() > begun; }));
    };
    advanceOnce(30);
    advanceOnce(30);
    ASSERT_TRUE(runUntil([&] { return room.framesOfType(QStringLiteral("hb"), true).size() == 2; }));
    // Heartbeats went out unanswered; at 75 s of silence the socket goes.
    EXPECT_TRUE(client->isConnected());
    // After two beats 60 s have passed, so the next wait is cut to 75 - 60 = 15 s; a full 30 s
    // would notice the silence only at 90 s.
    EXPECT_EQ(sleeper->requestedDurations().back(), 15);
    sleeper->advance(15);
    ASSERT_TRUE(waitForState(client, ConnectionState::waiting(1, 1)));
    EXPECT_TRUE(logs.contains(QStringLiteral("nothing from the room for 75 s; reconnecting")));
    ASSERT_TRUE(runUntil([&] { return room.openSocketCount() == 0; }));

    // The room answers again: the next attempt connects and stays.
    room.setSilent(false);
    sleeper->advance(1);
    ASSERT_TRUE(runUntil([&] { return client->isConnected() && room.openSocketCount() == 1; }));
    // Four beats cover 120 s, well over the 75 s limit, so the socket lasts only because the
    // room's answers restart the count of silence.
    for (int beat = 0; beat < 4; ++beat) {
        const auto acks = room.framesOfType(QStringLiteral("hb-ack"), false).size();
        advanceOnce(30);
        ASSERT_TRUE(
            runUntil([&] { return room.framesOfType(QStringLiteral("hb-ack"), false).size() > acks; }));
    }
    EXPECT_TRUE(client->isConnected());
    // The silent socket and the one that replaced it.
    EXPECT_EQ(room.acceptedSocketCount(), 2);
}

TEST_F(SyncClientTest, AnOversizeMessageIsRefusedAndTheConnectionFails)
{
    LogCapture logs;
    auto client = makeClient();
    client->connect();
    ASSERT_TRUE(runUntil([&] { return client->messages().bufferedCount() == 1; })); // the welcome
    // One byte over the cap, as a single frame.
    room.sendBinaryTo(tokenA, QByteArray(QtWebSocketTransport::defaultMaxMessageSize + 1, ' '));
    // Sixteen megabytes cross the loopback socket first: under the sanitizers on a
    // loaded machine that alone takes seconds, so the bound is generous.
    ASSERT_TRUE(waitForState(client, ConnectionState::waiting(1, 1), 120000));
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "connection ended: A message over 16777216 bytes was refused; the connection was dropped.")));
    // Still only the welcome: nothing of the refused message was handed on.
    EXPECT_EQ(client->messages().bufferedCount(), 1u);
}

TEST_F(SyncClientTest, ShutdownEndsTheStreamAfterItsBufferButSendStillStores)
{
    auto client = makeClient();
    client->connect();
    ASSERT_TRUE(runUntil([&] { return client->messages().bufferedCount() == 1; }));
    client->shutdown();
    EXPECT_EQ(client->connectionState(), ConnectionState::stopped());
    auto stream = client->messages();
    // The first call gives the welcome that was buffered before shutdown; the second returns
    // empty, which marks the end of the stream, instead of waiting for more.
    EXPECT_TRUE(runTask([stream](CancellationToken t) { return stream.next(t); }).resultNow().has_value());
    EXPECT_FALSE(runTask([stream](CancellationToken t) { return stream.next(t); }).resultNow().has_value());
    // No connection will carry this batch any more, but it is stored in the outbox, where a later
    // client for the same folder can find it.
    EXPECT_TRUE(send(client, opsFor(1)).isQueued());
    EXPECT_EQ(runTask([&](CancellationToken) { return client->pendingCount(); }).resultNow(), 1);
}

TEST_F(SyncClientTest, SnapshotOverHttpWithItsStatusErrors)
{
    auto client = makeClient();
    QJsonObject board{
        {"v", 1}, {"background", "sage"}, {"updatedAt", qint64(1700000000123)}, {"items", QJsonArray()}};
    room.setBoard(QStringLiteral("couple-1"), board);
    auto fetched = runTask([&](CancellationToken t) { return client->snapshot(t); });
    EXPECT_EQ(fetched.resultNow().background, BackgroundID::sage);
    const auto &request = room.requests().back();
    EXPECT_EQ(request.path, QStringLiteral("/couples/couple-1/snapshot"));
    EXPECT_EQ(request.header("authorization"), "Bearer " + tokenA.toUtf8());
    EXPECT_FALSE(request.headers.contains("x-plm-device"));
    // The snapshot is a separate HTTP request and neither needs nor changes the socket's state.
    EXPECT_EQ(client->connectionState(), ConnectionState::idle());

    // Three failures with three error types follow: a bad status gives QuilletCoreError with the
    // code, a 200 with an unreadable body gives WireDecodingError, and an unreachable room gives
    // TransportError.
    room.setSnapshotStatus(404);
    try {
        runTask([&](CancellationToken t) { return client->snapshot(t); }).resultNow();
        ADD_FAILURE() << "a 404 must fail";
    } catch (const QuilletCoreError &error) {
        EXPECT_EQ(error, QuilletCoreError::badServerResponse(404));
    }
    room.setSnapshotStatus(200);
    room.setSnapshotBody(QByteArray());
    EXPECT_THROW(runTask([&](CancellationToken t) { return client->snapshot(t); }).resultNow(),
                 WireDecodingError);
    room.stop();
    EXPECT_THROW(runTask([&](CancellationToken t) { return client->snapshot(t); }).resultNow(),
                 TransportError);
}

TEST_F(SyncClientTest, ASnapshotRedirectedToAnotherOriginIsABadServerResponse)
{
    quillet::test::LoopbackHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.setFallback(
        [](const auto &) { return quillet::test::LoopbackHttpServer::Response::json("{}"); });
    // This route takes the place of the room's own snapshot answer.
    room.http().setRoute("GET", QStringLiteral("/couples/couple-1/snapshot"),
                         quillet::test::LoopbackHttpServer::Response::redirect(
                             307, elsewhere.url(QStringLiteral("/couples/couple-1/snapshot"))));
    auto client = makeClient();
    try {
        runTask([&](CancellationToken t) { return client->snapshot(t); }).resultNow();
        ADD_FAILURE() << "a redirect to another origin must fail";
    } catch (const QuilletCoreError &error) {
        EXPECT_EQ(error, QuilletCoreError::badServerResponse(307));
    }
    EXPECT_EQ(elsewhere.requestCount(), 0); // the token never left the room's origin
}

TEST_F(SyncClientTest, ASnapshotWhoseSessionGoesAwayMidRequestFailsAsATransportError)
{
    // A server that takes the request and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The sockets belong to the server as its children; the vector only shows that a connection
    // has come in.
    std::vector<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (auto *socket = silent.nextPendingConnection())
            held.push_back(socket);
    });
    // A session of its own, because the test destroys it while a request is under way; the
    // fixture's manager has to live on.
    auto session = std::make_unique<QNetworkAccessManager>();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    auto outbox = std::make_shared<DurableOutbox>(outboxFolder("silent"));
    // Made by hand because makeClient ties the client to the fixture's room and network manager.
    auto client = SyncClient::make(url, CoupleToken(tokenA), std::nullopt, session.get(),
                                   std::make_shared<QtWebSocketTransport>(), outbox,
                                   SyncClient::Configuration::standard(), sleeper, sleeper);
    // spawn returns while the request is still running, where runTask would wait for an answer
    // that does not come.
    auto fetching = spawn([client](CancellationToken t) { return client->snapshot(t); });
    ASSERT_TRUE(runUntil([&] { return !held.empty(); }));

    session.reset(); // takes its replies with it
    // The waiting snapshot has to end with an error; if it missed the loss of its reply, it would
    // hang here.
    ASSERT_TRUE(runUntil([&] { return fetching.isFinished(); }));
    EXPECT_THROW(fetching.resultNow(), TransportError);
}

TEST_F(SyncClientTest, NoLogLineCarriesTheTokenSecret)
{
    // Debug lines are switched on so that the search for the secret covers them too.
    QLoggingCategory::setFilterRules(QStringLiteral("com.hallowby.plimsy.sync.debug=true"));
    LogCapture logs;
    auto client = makeClient();
    client->connect();
    ASSERT_TRUE(runUntil([&] { return client->isConnected() && room.openSocketCount() == 1; }));
    send(client, opsFor(0));
    ASSERT_TRUE(runUntil([&] { return room.ackedBatchIds().size() == 1; }));
    // Code 1008 takes the client through the refusal path as well, so that its log line is checked
    // with the rest.
    room.closeDevice(tokenA, 1008);
    ASSERT_TRUE(waitForState(client, ConnectionState::rejected()));
    // Filter rules apply to the whole process, so they are reset for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
    // Whole lines, exactly as written: no quotes around the arguments.
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("com.hallowby.plimsy.sync: received welcome")));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("com.hallowby.plimsy.sync: received ack")));
    EXPECT_TRUE(logs.lines().contains(
        QStringLiteral("com.hallowby.plimsy.sync: the room refused this token; not reconnecting")));
    for (const QString &line : logs.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cretalpha"))) << line.toStdString();
        // The scheme word would give away a logged header even if the token in it were shortened.
        EXPECT_FALSE(line.contains(QStringLiteral("Bearer"))) << line.toStdString();
    }
}

TEST_F(SyncClientTest, EndToEndBatchesMadeWhileTheRoomIsDownReachTheOtherMac)
{
    auto alice = makeClient(tokenA);
    auto bob = makeClient(tokenB, SyncClient::Configuration::standard(), QStringLiteral("mac-2"));
    alice->connect();
    bob->connect();
    ASSERT_TRUE(runUntil([&] { return room.openSocketCount() == 2; }));
    drain(bob);

    room.stop();
    ASSERT_TRUE(runUntil([&] {
        // Both clients are at attempt 1 with a 1 s wait on the shared clock, so the single advance
        // below wakes them together.
        return alice->connectionState().is<ConnectionState::Waiting>() &&
               bob->connectionState().is<ConnectionState::Waiting>();
    }));
    std::vector<QUuid> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(QUuid::createUuid());
        EXPECT_TRUE(send(alice, opsFor(i), ids.back()).isQueued());
    }

    ASSERT_TRUE(room.start());
    sleeper->advance(1);
    std::vector<QUuid> received;
    // Each pass takes only the new messages, so the ids have to be gathered outside the condition.
    ASSERT_TRUE(runUntil([&] {
        for (const auto &message : drain(bob)) {
            if (const auto *ops = message.as<ServerMessage::Ops>()) {
                EXPECT_EQ(ops->author, PartnerID::a);
                EXPECT_EQ(ops->ops.size(), 2u);
                received.push_back(ops->batchId);
            }
        }
        // At least, not exactly: an extra batch still ends the wait and then fails the comparison
        // below, which checks order and duplicates too.
        return received.size() >= ids.size();
    }));
    EXPECT_EQ(received, ids);
    std::vector<ServerMessage> toAlice;
    ASSERT_TRUE(runUntil([&] {
        for (const ServerMessage &message : drain(alice)) {
            if (const auto *ack = message.as<ServerMessage::Ack>())
                runTask([&](CancellationToken) { return alice->markAcked(ack->batchId); });
            // Messages are kept for the echo check below, which is why this does not use
            // actOnAcks.
            toAlice.push_back(message);
        }
        return pendingCount(alice) == 0;
    }));
    // Never echoed to the sender.
    for (const auto &message : toAlice)
        EXPECT_EQ(message.as<ServerMessage::Ops>(), nullptr);
    // The room's board followed the batches: the other Mac's snapshot shows them.
    const Board snapshot = runTask([&](CancellationToken t) { return bob->snapshot(t); }).resultNow();
    // Each batch from opsFor ends by setting lilac.
    EXPECT_EQ(snapshot.background, BackgroundID::lilac);
    EXPECT_EQ(snapshot.tombstones.size(), 0u) << "tombstones are never part of the snapshot";
}
