// The application model against the loopback room on virtual time: restoring
// the session, the room's messages, sending, and the sound behaviours around
// them.
#include "app_device.h"
#include "board_items.h"

#include "app/support/local_board.h"
#include "core/outbox/durable_outbox.h"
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

const QString tokenA = QStringLiteral("pl1.couple-1.a.s3cretalpha");
const QString tokenB = QStringLiteral("pl1.couple-1.b.s3cretbravo");
constexpr double start = 1800000000;

class AppModelRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        room.addDevice(tokenA);
        room.addDevice(tokenB);
        ASSERT_TRUE(room.start());
    }
    void TearDown() override
    {
        if (partnerClient)
            partnerClient->shutdown();
    }

    Date now() const { return sleeper->now(); }

    // The other person, as a bare room client.
    std::shared_ptr<SyncClient> partnerOnline()
    {
        partnerClient = SyncClient::make(room.serverUrl(), CoupleToken(tokenB), QStringLiteral("partner-mac"),
                                         &network, std::make_shared<QtWebSocketTransport>(),
                                         std::make_shared<DurableOutbox>(partnerDir.filePath("outbox")),
                                         SyncClient::Configuration::standard(), sleeper, sleeper);
        partnerClient->connect();
        EXPECT_TRUE(runUntil([&] { return partnerClient->messages().bufferedCount() > 0; }));
        return partnerClient;
    }
    void partnerSends(std::vector<Op> ops)
    {
        runTask([&](CancellationToken) { return partnerClient->send(ops, QUuid::createUuid()); });
    }

    // A's model, paired and connected.
    AppModel &connectedA()
    {
        a.storeToken(tokenA);
        AppModel &model = a.launch();
        EXPECT_TRUE(a.connected());
        return model;
    }

    void setRoomBoard(const Board &board) { room.setBoard(QStringLiteral("couple-1"), board.toJson()); }

    std::optional<Board> snapshotOnDisk(AppDevice &device)
    {
        return BoardStore{QStringLiteral("couple-1"), AppPaths{device.dir.filePath("data")}}.load();
    }

    LoopbackRoom room;
    QNetworkAccessManager network;
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{start});
    AppDevice a{room, sleeper, network, QStringLiteral("a")};
    QTemporaryDir partnerDir;
    std::shared_ptr<SyncClient> partnerClient;
};

} // namespace

TEST_F(AppModelRoomTest, RestoresFromKeychainAndSnapshotThenConnectsWithItsHeaders)
{
    const Board saved = boardWith({noteItem(Date{start - 100})}, Date{start - 100});
    ASSERT_TRUE((BoardStore{QStringLiteral("couple-1"), AppPaths{a.dir.filePath("data")}}.save(saved)));
    a.storeToken(QStringLiteral("  ") + tokenA + QStringLiteral("\n"));
    room.setRequireDeviceHeader(true);
    room.setUpgradeStatus(503); // the room answers only later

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

    const Board roomBoard = boardWith({noteItem(Date{start - 50})}, Date{start - 50}, BackgroundID::sky);
    setRoomBoard(roomBoard);
    room.setSnapshotStatus(500);
    room.setUpgradeStatus(0);
    ASSERT_TRUE(
        runUntil([&] { return model.syncClient()->connectionState().is<ConnectionState::Waiting>(); }));
    sleeper->advance(1);
    ASSERT_TRUE(a.connected());
    EXPECT_EQ(model.board(), roomBoard);
    EXPECT_EQ(snapshotOnDisk(a), roomBoard);
}

TEST_F(AppModelRoomTest, WelcomeAdoptsTheBoardAndSendsOnePresence)
{
    const Board roomBoard = boardWith({noteItem(Date{start - 10})}, Date{start - 10});
    setRoomBoard(roomBoard);
    AppModel &model = connectedA();
    EXPECT_EQ(model.board(), roomBoard);
    EXPECT_EQ(model.presence().online, QSet<PartnerID>{PartnerID::a});
    ASSERT_TRUE(runUntil([&] { return !room.framesOfType("presence", true).empty(); }));
    runFor(50);
    EXPECT_EQ(room.framesOfType("presence", true).size(), 1u);
    EXPECT_GE(a.desktopRefreshes, 1);
}

TEST_F(AppModelRoomTest, PartnerBatchUpdatesBoardAndSnapshotAndArrivesForTwoSeconds)
{
    AppModel &model = connectedA();
    partnerOnline();
    QSignalSpy arriving(&model, &AppModel::arrivingChanged);
    const BoardItem note = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::b);
    partnerSends({Op::upsert(note)});
    ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) != nullptr; }));
    EXPECT_EQ(model.arriving(), QSet<QUuid>{note.id});
    EXPECT_TRUE(model.editor().liveItemIds().contains(note.id));
    ASSERT_TRUE(snapshotOnDisk(a).has_value());
    EXPECT_NE(snapshotOnDisk(a)->item(note.id), nullptr);

    sleeper->advance(1.9);
    EXPECT_EQ(model.arriving().size(), 1);
    sleeper->advance(0.2);
    ASSERT_TRUE(runUntil([&] { return model.arriving().isEmpty(); }));
    EXPECT_EQ(arriving.count(), 2);
}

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
            sleeper->advance(0.8);
            EXPECT_NE(model.board().item(note.id), nullptr);
            sleeper->advance(0.05);
            ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) == nullptr; }));
            EXPECT_FALSE(model.falling().contains(note.id));
        } else {
            ASSERT_TRUE(runUntil([&] { return model.board().item(note.id) == nullptr; }));
            EXPECT_TRUE(model.falling().isEmpty());
        }
        EXPECT_EQ(snapshotOnDisk(a)->item(note.id), nullptr);
    }
}
