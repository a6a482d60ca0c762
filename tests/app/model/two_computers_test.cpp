// Two computers of one couple, each with its own folders, settings and keyring
// service, keep one board in step through the loopback room: edits both ways,
// a room outage with edits on both sides, and a restart of either side (the
// model destroyed and built again from its keyring, snapshot and outbox).
#include "app_device.h"
#include "board_items.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString tokenA = QStringLiteral("pl1.couple-7.a.s3cretalpha");
const QString tokenB = QStringLiteral("pl1.couple-7.b.s3cretbravo");

std::vector<BoardItem> sortedItems(const Board &board)
{
    std::vector<BoardItem> items = board.items;
    std::sort(items.begin(), items.end(),
              [](const BoardItem &l, const BoardItem &r) { return uuidBytesLess(l.id, r.id); });
    return items;
}

class TwoComputersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        room.addDevice(tokenA);
        room.addDevice(tokenB);
        ASSERT_TRUE(room.start());
        a.storeToken(tokenA);
        b.storeToken(tokenB);
    }

    Date now() const { return sleeper->now(); }

    // Stages an edit on a computer and sends it, a moment after the last one.
    void edit(AppDevice &device, const std::function<void(AppModel &)> &stage)
    {
        sleeper->advance(0.01);
        stage(*device.model);
        device.sendDraft();
    }
    static void add(AppModel &model, const BoardItem &item) { model.editor().stageUpsert(item, true); }

    bool inStep(int ms = failureBoundMs)
    {
        return runUntil(
            [&] {
                return a.model && b.model && sortedItems(a.model->board()) == sortedItems(b.model->board()) &&
                       a.model->board().background == b.model->board().background;
            },
            ms);
    }
    bool holds(AppDevice &device, const QUuid &id) { return device.model->board().item(id) != nullptr; }

    // The room goes down and comes back on its port; both clients reconnect.
    void outage(const std::function<void()> &meanwhile)
    {
        room.stop();
        ASSERT_TRUE(runUntil([&] {
            return a.model->syncClient()->connectionState().is<ConnectionState::Waiting>() &&
                   b.model->syncClient()->connectionState().is<ConnectionState::Waiting>();
        }));
        meanwhile();
        ASSERT_TRUE(room.start());
        reconnectBoth();
    }
    static bool linked(AppDevice &device)
    {
        return device.model && device.model->syncClient() && device.model->syncClient()->isConnected();
    }
    static bool backingOff(AppDevice &device)
    {
        return device.model && device.model->syncClient() &&
               device.model->syncClient()->connectionState().is<ConnectionState::Waiting>();
    }
    static std::string stateOf(AppDevice &device)
    {
        return device.model && device.model->syncClient()
                   ? device.model->syncClient()->connectionState().description().toStdString()
                   : "no client";
    }
    // The clock moves on a second at a time, and only while a client waits
    // out its back-off (it is then parked on the clock): a step taken while
    // it is still trying would be lost to it.
    void reconnectBoth()
    {
        for (int step = 0; step < 60 && !(linked(a) && linked(b)); ++step) {
            ASSERT_TRUE(runUntil([&] { return (linked(a) && linked(b)) || backingOff(a) || backingOff(b); }))
                << "a: " << stateOf(a) << ", b: " << stateOf(b);
            if (backingOff(a) || backingOff(b))
                sleeper->advance(1);
        }
        ASSERT_TRUE(linked(a) && linked(b)) << "a: " << stateOf(a) << ", b: " << stateOf(b);
    }

    LoopbackRoom room;
    QNetworkAccessManager network;
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{1800000000});
    AppDevice a{room, sleeper, network, QStringLiteral("a")};
    AppDevice b{room, sleeper, network, QStringLiteral("b")};
};

} // namespace

TEST_F(TwoComputersTest, KeepOneBoardThroughEditsOutagesAndRestarts)
{
    a.launch();
    b.launch();
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(b.connected());
    ASSERT_TRUE(inStep());

    // Edits both ways.
    const BoardItem first = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::a, "first");
    edit(a, [&](AppModel &m) { add(m, first); });
    ASSERT_TRUE(runUntil([&] { return holds(b, first.id); }));
    EXPECT_TRUE(b.model->arriving().contains(first.id));
    edit(b, [&](AppModel &m) {
        BoardItem moved = *m.board().item(first.id);
        moved.center = {1200, 700};
        add(m, moved);
        m.editor().stageBackground(BackgroundID::lilac);
    });
    ASSERT_TRUE(runUntil([&] { return a.model->board().item(first.id)->center == QPointF(1200, 700); }));
    ASSERT_TRUE(inStep());
    EXPECT_EQ(a.model->board().background, BackgroundID::lilac);

    // An outage with edits on both sides.
    const BoardItem second = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::a, "second");
    const BoardItem third = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::b, "third");
    outage([&] {
        edit(a, [&](AppModel &m) { add(m, second); });
        edit(b, [&](AppModel &m) {
            add(m, third);
            m.editor().stageDelete(*m.board().item(first.id), false);
        });
        EXPECT_TRUE(a.model->lastSendQueued());
        EXPECT_TRUE(b.model->lastSendQueued());
        EXPECT_TRUE(holds(a, second.id));
        EXPECT_FALSE(holds(a, third.id));
    });
    ASSERT_TRUE(inStep());
    EXPECT_TRUE(holds(a, third.id));
    EXPECT_TRUE(holds(b, second.id));
    EXPECT_FALSE(holds(a, first.id));
    ASSERT_TRUE(runUntil([&] { return a.model->pendingBatches() == 0 && b.model->pendingBatches() == 0; }));

    // B restarts; A edits while it is away.
    b.quit();
    const BoardItem fourth = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::a, "fourth");
    edit(a, [&](AppModel &m) { add(m, fourth); });
    ASSERT_TRUE(runUntil([&] { return a.model->pendingBatches() == 0 && !a.model->lastSendQueued(); }));
    AppModel &restartedB = b.launch();
    ASSERT_TRUE(runUntil([&] { return restartedB.token().has_value(); }));
    ASSERT_TRUE(b.connected());
    ASSERT_TRUE(inStep());
    EXPECT_TRUE(holds(b, fourth.id));

    // A restarts with a batch still in its outbox: made while the room was down.
    room.stop();
    ASSERT_TRUE(
        runUntil([&] { return a.model->syncClient()->connectionState().is<ConnectionState::Waiting>(); }));
    const BoardItem fifth = noteItem(now(), std::nullopt, QUuid::createUuid(), PartnerID::a, "fifth");
    edit(a, [&](AppModel &m) { add(m, fifth); });
    EXPECT_EQ(a.model->pendingBatches(), 1);
    a.quit();
    ASSERT_TRUE(room.start());
    AppModel &restartedA = a.launch();
    ASSERT_TRUE(runUntil([&] { return restartedA.board().item(fifth.id) != nullptr; })); // from its snapshot
    reconnectBoth();
    ASSERT_TRUE(runUntil([&] { return holds(b, fifth.id); }));
    ASSERT_TRUE(inStep());
    ASSERT_TRUE(runUntil([&] { return restartedA.pendingBatches() == 0; }));
    // The room's board started empty: the second to fifth notes are all there is.
    EXPECT_EQ(restartedA.board().items.size(), 4u);
}
