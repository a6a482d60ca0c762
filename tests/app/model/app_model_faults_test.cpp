// The application model under faults, against the loopback room on virtual
// time: an outbox that refuses writes or will not open, and a board from the
// room far beyond the caps.
#include "app_device.h"
#include "board_items.h"

#include "core/model/wire.h"
#include "support/log_capture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

class AppModelFaultsTest : public OneRoomTest {
protected:
    void SetUp() override
    {
        OneRoomTest::SetUp();
        a.storeToken(tokenA);
    }

    QString outboxFolder() const
    {
        return AppPaths{a.dir.filePath(QStringLiteral("data"))}.outbox(QStringLiteral("couple-1"));
    }

    // A file where the outbox folder belongs: as root no permission bit stops
    // a write, but nothing can be written inside a file.
    void blockOutbox()
    {
        const QString folder = outboxFolder();
        if (QDir(folder).exists()) {
            ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".aside")));
        }
        QDir().mkpath(QFileInfo(folder).path());
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void freeOutbox()
    {
        const QString folder = outboxFolder();
        ASSERT_TRUE(QFile::remove(folder));
        if (QDir(folder + QStringLiteral(".aside")).exists()) {
            ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".aside"), folder));
        }
    }

    // Moves virtual time on a second at a time until `condition` holds.
    bool advanceUntil(const std::function<bool()> &condition, int seconds = 200)
    {
        for (int i = 0; i < seconds; ++i) {
            if (runUntil(condition, 30))
                return true;
            sleeper->advance(1);
        }
        return runUntil(condition, 1000);
    }

    void send(AppModel &model, const BoardItem &item)
    {
        model.editor().stageUpsert(item, true);
        a.sendDraft();
    }

    // The ids of the items the room heard in "ops" frames, in order.
    QStringList upsertsHeard() const
    {
        QStringList ids;
        for (const auto &frame : room.framesOfType(QStringLiteral("ops"), true)) {
            const QJsonObject message = QJsonDocument::fromJson(frame.text.toUtf8()).object();
            for (const QJsonValue op : message.value(QStringLiteral("ops")).toArray())
                ids << op[QStringLiteral("item")][QStringLiteral("id")].toString().toLower();
        }
        return ids;
    }
    static QString idOf(const BoardItem &item) { return item.id.toString(QUuid::WithoutBraces); }
};

} // namespace

// A batch the outbox refuses is held in memory and said to wait; it reaches
// the room, in order with the one sent after it, once the outbox takes writes.
// One written after the room went down survives a restart.
TEST_F(AppModelFaultsTest, ABatchTheOutboxRefusesWaitsAndReachesTheRoom)
{
    AppModel &model = a.launch();
    ASSERT_TRUE(a.connected());

    blockOutbox();
    LogCapture log;
    const BoardItem first = noteItem(sleeper->now());
    send(model, first);
    EXPECT_NE(model.board().item(first.id), nullptr); // shown here at once
    EXPECT_TRUE(model.lastSendQueued());
    EXPECT_TRUE(model.outboxTrouble());
    EXPECT_EQ(model.heldBatchCount(), 1);
    EXPECT_EQ(model.pendingBatches(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("the outbox would not take a batch; holding it")));

    const BoardItem second = noteItem(sleeper->now().addingSeconds(1));
    send(model, second); // waits behind the first
    EXPECT_EQ(model.heldBatchCount(), 2);
    // The held batches are tried at once and again after backing off: both refused.
    const auto backingOff = [&] {
        const std::vector<double> &asked = sleeper->requestedDurations();
        return std::count(asked.begin(), asked.end(), AppModel::outboxRetryFirst) >= 1;
    };
    ASSERT_TRUE(runUntil(backingOff));
    sleeper->advance(5);
    ASSERT_TRUE(runUntil([&] {
        return log.lines().filter(QStringLiteral("the outbox would not take the held batches yet")).size() >=
               2;
    }));
    EXPECT_EQ(model.heldBatchCount(), 2);
    EXPECT_TRUE(upsertsHeard().isEmpty());

    freeOutbox();
    ASSERT_TRUE(advanceUntil([&] { return upsertsHeard().size() == 2; }));
    EXPECT_EQ(upsertsHeard(), (QStringList{idOf(first), idOf(second)}));
    ASSERT_TRUE(runUntil([&] { return model.pendingBatches() == 0; }));
    EXPECT_EQ(model.heldBatchCount(), 0);
    EXPECT_FALSE(model.outboxTrouble());

    // The room goes down; a refused batch is written once the disk is free,
    // and the next start sends it.
    room.stop();
    blockOutbox();
    const BoardItem third = noteItem(sleeper->now().addingSeconds(2));
    send(model, third);
    EXPECT_EQ(model.heldBatchCount(), 1);
    freeOutbox();
    ASSERT_TRUE(advanceUntil([&] { return model.heldBatchCount() == 0; }));
    EXPECT_EQ(model.pendingBatches(), 1); // in the outbox, on disk
    EXPECT_FALSE(model.outboxTrouble());
    a.quit();

    ASSERT_TRUE(room.start(room.port()));
    a.launch();
    ASSERT_TRUE(advanceUntil([&] { return upsertsHeard().contains(idOf(third)); }));
    ASSERT_TRUE(runUntil([&] { return a.model->pendingBatches() == 0; }));
    EXPECT_NE(a.model->board().item(third.id), nullptr);
}

// Edits held while the outbox refuses writes outlive the process: the quit
// says they are kept, and the next start sends them, in order and each once,
// and shows them before the room answers.
TEST_F(AppModelFaultsTest, HeldEditsOutliveAQuitAndGoOutAtTheNextStart)
{
    AppModel &model = a.launch();
    ASSERT_TRUE(a.connected());
    blockOutbox();
    const BoardItem first = noteItem(sleeper->now());
    const BoardItem second = noteItem(sleeper->now().addingSeconds(1));
    send(model, first);
    send(model, second);
    ASSERT_EQ(model.heldBatchCount(), 2);
    room.stop(); // nothing reaches the room before the quit

    LogCapture log;
    a.quit();
    EXPECT_TRUE(log.contains(QStringLiteral("quitting with held changes: 2 changes couldn't be sent yet; "
                                            "they're kept on this computer")));
    // The board file shows them only because they are kept.
    const auto saved =
        BoardStore(QStringLiteral("couple-1"), AppPaths{a.dir.filePath(QStringLiteral("data"))}).loadNow();
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->item(first.id), nullptr);

    freeOutbox();
    ASSERT_TRUE(room.start(room.port()));
    AppModel &again = a.launch();
    // Once the couple's board file is read, offline.
    ASSERT_TRUE(runUntil([&] { return again.boardStore().has_value(); }));
    EXPECT_NE(again.board().item(first.id), nullptr);
    EXPECT_NE(again.board().item(second.id), nullptr);
    ASSERT_TRUE(advanceUntil([&] { return upsertsHeard().size() == 2; }));
    ASSERT_TRUE(runUntil([&] { return again.pendingBatches() == 0 && again.heldBatchCount() == 0; }));
    EXPECT_EQ(upsertsHeard(), (QStringList{idOf(first), idOf(second)}));
    EXPECT_NE(again.board().item(first.id), nullptr);
    EXPECT_NE(again.board().item(second.id), nullptr);

    // Sent is sent: a further start queues nothing again.
    a.quit();
    a.launch();
    ASSERT_TRUE(a.connected());
    EXPECT_EQ(a.model->heldBatchCount(), 0);
    EXPECT_TRUE(a.model->syncClient()->waitingBatches().empty());
    EXPECT_EQ(upsertsHeard().size(), 2);
}

// Five hundred batches made offline stand on the board after the room's
// welcome, each applied on its own as the room applied it: the board here
// equals the room's.
TEST_F(AppModelFaultsTest, FiveHundredOfflineBatchesStayOnTheBoardAtTheWelcome)
{
    AppModel &model = a.launch();
    ASSERT_TRUE(a.connected());
    room.stop();
    std::vector<BoardItem> notes;
    for (int i = 0; i < 13; ++i)
        notes.push_back(noteItem(sleeper->now()));
    for (int i = 0; i < 500; ++i) {
        BoardItem item = notes[i % 13];
        item.center = {100.0 + i, 200.0 + i % 13};
        item.updatedAt = Wire::truncatedToMilliseconds(sleeper->now().addingSeconds(0.01 * (i + 1)));
        send(model, item);
    }
    ASSERT_EQ(model.pendingBatches(), 500);
    ASSERT_EQ(model.board().items.size(), 13u);

    ASSERT_TRUE(room.start(room.port()));
    ASSERT_TRUE(advanceUntil([&] { return room.ackedBatchIds().size() == 500; }));
    ASSERT_TRUE(runUntil([&] { return model.pendingBatches() == 0; }));
    const Board roomBoard =
        Wire::decode<Board>(QJsonDocument(room.board(QStringLiteral("couple-1"))).toJson());
    ASSERT_EQ(roomBoard.items.size(), 13u);
    ASSERT_EQ(model.board().items.size(), roomBoard.items.size());
    for (const BoardItem &item : roomBoard.items) {
        const BoardItem *mine = model.board().item(item.id);
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(*mine, item);
    }
}

// An outbox that cannot be opened at start is tried again, backing off;
// edits wait meanwhile and go out once it opens.
TEST_F(AppModelFaultsTest, AnOutboxThatWillNotOpenIsTriedAgain)
{
    blockOutbox();
    LogCapture log;
    AppModel &model = a.launch();
    ASSERT_TRUE(runUntil([&] { return log.contains(QStringLiteral("connect: SyncClient init failed:")); }));
    EXPECT_EQ(model.syncClient(), nullptr);
    EXPECT_TRUE(model.outboxTrouble());

    const BoardItem note = noteItem(sleeper->now());
    send(model, note);
    EXPECT_EQ(model.heldBatchCount(), 1);
    sleeper->advance(10);
    ASSERT_TRUE(runUntil([&] {
        return log.lines().filter(QStringLiteral("connect: SyncClient init failed:")).size() >= 2;
    })) << "not tried again";
    EXPECT_EQ(model.syncClient(), nullptr);

    freeOutbox();
    ASSERT_TRUE(advanceUntil([&] { return model.connection() == ConnectionState::connected(); }));
    ASSERT_TRUE(advanceUntil([&] { return upsertsHeard() == QStringList{idOf(note)}; }));
    ASSERT_TRUE(runUntil([&] { return model.pendingBatches() == 0; }));
    EXPECT_EQ(model.heldBatchCount(), 0);
    EXPECT_FALSE(model.outboxTrouble());
}

// A welcome whose board is far beyond the caps is held to them (the first 60
// items, as apply keeps them) and the event loop keeps turning meanwhile; the
// snapshot saved is the capped board.
TEST_F(AppModelFaultsTest, AHugeWelcomeIsHeldToTheCaps)
{
    std::vector<BoardItem> items;
    for (int i = 0; i < 10000; ++i)
        items.push_back(noteItem(Date{start - 1000 + i * 0.01}));
    room.setBoard(QStringLiteral("couple-1"), boardWith(items, Date{start - 10}).toJson());

    // A timer that counts its turns and the longest wait between two.
    int turns = 0;
    qint64 longestGapMs = 0;
    QElapsedTimer sinceLast;
    sinceLast.start();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++turns;
        longestGapMs = std::max(longestGapMs, sinceLast.restart());
    });

    LogCapture log;
    int turnsAtWelcome = -1;
    QObject::connect(&room, &LoopbackRoom::socketOpened, [&] { turnsAtWelcome = turns; });
    ticker.start();
    AppModel &model = a.launch();
    ASSERT_TRUE(runUntil([&] { return model.connection() == ConnectionState::connected(); }, 120000));
    const int turnsWhileReading = turns - turnsAtWelcome;
    ticker.stop();
    RecordProperty("turnsWhileReading", turnsWhileReading);
    RecordProperty("longestGapMs", static_cast<int>(longestGapMs));

    ASSERT_EQ(model.board().items.size(), 60u);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(model.board().items[i].id, items[i].id);
    EXPECT_GT(turnsWhileReading, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("held 9940 items beyond the board's caps")));
    model.boardStore()->waitForWrites();
    const auto saved = model.boardStore()->loadNow();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->items.size(), 60u);
}
