// An edit on its road from this computer's board to the room, met by what can
// come in between: a welcome while the outbox still writes it or after the
// client read its ack, a crash after the room acknowledged a held edit but
// before the held file let it go, and the quit while a send waits. The edit
// stays on this computer's board throughout and reaches the room once.
#include "app_device.h"
#include "board_items.h"

#include "app/support/held_batch_file.h"
#include "core/model/wire.h"
#include "core/outbox/durable_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace quillet;
using namespace quillet::test;

namespace {

// Holds the outbox's writing thread at one step of its write until let go.
class HeldStep {
public:
    explicit HeldStep(QString step) : m_step(std::move(step))
    {
        DurableFile::setStepHook([this](const QString &role, DurableFile::Step step) {
            if (DurableFile::stepName(role, step) != m_step)
                return;
            std::unique_lock lock(m_mutex);
            m_reached = true;
            m_released.wait(lock, [&] { return m_letGo; });
        });
    }
    ~HeldStep()
    {
        letGo();
        DurableFile::setStepHook({});
    }
    bool reached()
    {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }
    void letGo()
    {
        std::lock_guard lock(m_mutex);
        m_letGo = true;
        m_released.notify_all();
    }

private:
    QString m_step;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_reached = false;
    bool m_letGo = false;
};

// Where on its road the edit is when the welcome comes.
struct RoadPoint {
    const char *name;
    const char *outboxStep; // the outbox still writes it; none: its ack is read before the welcome is adopted
};

void PrintTo(const RoadPoint &point, std::ostream *out)
{
    *out << point.name;
}

class EditRoadTest : public OneRoomTest, public ::testing::WithParamInterface<RoadPoint> {
protected:
    Date now() const { return sleeper->now(); }

    // Counts the boards shown from now on that lack the item.
    void watchFor(AppModel &model, const QUuid &id)
    {
        QObject::connect(&model, &AppModel::boardChanged, &watching,
                         [&model, id, this] { shownWithout += model.board().item(id) == nullptr; });
    }

    // The socket drops; the client waits its first back-off step and opens a new one.
    void reconnect(AppModel &model)
    {
        const int accepted = room.acceptedSocketCount();
        room.dropAll();
        ASSERT_TRUE(
            runUntil([&] { return model.syncClient()->connectionState().is<ConnectionState::Waiting>(); }));
        sleeper->advance(1);
        ASSERT_TRUE(runUntil([&] { return room.acceptedSocketCount() > accepted; }));
    }

    QObject watching;
    int shownWithout = 0;
};

} // namespace

TEST_P(EditRoadTest, AWelcomeOnTheWayLeavesTheEditOnThisComputersBoard)
{
    AppModel &model = connectedA();
    const BoardItem note = noteItem(now());
    model.editor().stageUpsert(note, true);
    std::optional<HeldStep> held;
    if (GetParam().outboxStep) {
        held.emplace(QString::fromLatin1(GetParam().outboxStep));
    } else {
        // Sent while the room is out of reach: the outbox keeps it, and the
        // next socket carries it after the room's welcome was made.
        room.dropAll();
        ASSERT_TRUE(
            runUntil([&] { return model.syncClient()->connectionState().is<ConnectionState::Waiting>(); }));
        room.setWelcomesLate(true);
    }
    auto sending = spawn([&model](CancellationToken) { return model.sendDraft(); });
    watchFor(model, note.id);
    if (held) {
        ASSERT_TRUE(runUntil([&] { return held->reached(); }));
        ASSERT_NE(model.board().item(note.id), nullptr);
        // The welcome comes while the outbox still writes the edit.
        const auto welcomes = room.framesOfType(QStringLiteral("welcome"), false).size();
        reconnect(model);
        ASSERT_TRUE(
            runUntil([&] { return room.framesOfType(QStringLiteral("welcome"), false).size() > welcomes; }));
        // Connected once the welcome's board is adopted.
        ASSERT_TRUE(runUntil([&] { return model.connection() == ConnectionState::connected(); }));
        EXPECT_NE(model.board().item(note.id), nullptr) << "the welcome took the edit off the board";
        held->letGo();
    } else {
        ASSERT_TRUE(runUntil([&] { return sending.isFinished(); }));
        sleeper->advance(1);
        // The welcome made before the edit reached the room comes with its ack.
        ASSERT_TRUE(runUntil([&] { return room.ackedBatchIds().size() == 1; }));
    }
    ASSERT_TRUE(runUntil([&] { return sending.isFinished() && model.pendingBatches() == 0; }));
    EXPECT_NE(model.board().item(note.id), nullptr);
    EXPECT_EQ(shownWithout, 0) << "a board without the edit was shown";
    EXPECT_TRUE(QString::fromUtf8(QJsonDocument(room.board(QStringLiteral("couple-1"))).toJson())
                    .contains(note.id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive));
}

const RoadPoint roadPoints[] = {
    {"outbox_temporary_written", "outbox:temporary-written"},
    {"outbox_temporary_synced", "outbox:temporary-synced"},
    {"outbox_renamed", "outbox:renamed"},
    {"ack_read_before_the_welcome_is_adopted", nullptr},
};

INSTANTIATE_TEST_SUITE_P(EveryStep, EditRoadTest, ::testing::ValuesIn(roadPoints),
                         [](const auto &info) { return std::string(info.param.name); });

// Notes written while the room was out of reach are kept in the outbox
// across a quit and sent when the app starts again online. The room's
// welcome, made when the socket opened and so before the notes reached it,
// comes together with their acks: the welcome is laid over with the notes
// (loaded from disk, not sent this session) before their acks are acted on,
// so they stay on this computer's board and in its board file throughout.
TEST_F(OneRoomTest, NotesKeptAcrossARestartStayOnTheBoardWhenTheWelcomeComesWithTheirAcks)
{
    AppModel &first = connectedA();
    room.stop();
    ASSERT_TRUE(
        runUntil([&] { return first.syncClient()->connectionState().is<ConnectionState::Waiting>(); }));
    std::vector<BoardItem> notes;
    for (int i = 0; i < 2; ++i) {
        notes.push_back(noteItem(Date{start + i}));
        first.editor().stageUpsert(notes.back(), true);
        a.sendDraft();
    }
    ASSERT_TRUE(runUntil([&] { return first.pendingBatches() == 2 && first.heldBatchCount() == 0; }));
    a.quit();

    ASSERT_TRUE(room.start()); // on the port it had
    room.setWelcomesLate(true);
    AppModel &model = a.launch();
    QObject watching;
    int shownWithout = 0;
    QObject::connect(&model, &AppModel::boardChanged, &watching, [&] {
        for (const BoardItem &note : notes)
            shownWithout += model.board().item(note.id) == nullptr && model.syncClient() != nullptr;
    });
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(runUntil([&] { return room.ackedBatchIds().size() == 2 && model.pendingBatches() == 0; }));
    for (const BoardItem &note : notes)
        EXPECT_NE(model.board().item(note.id), nullptr) << "a kept note left its author's board";
    EXPECT_EQ(shownWithout, 0) << "a board without a kept note was shown";
    model.boardStore()->waitForWrites();
    const std::optional<Board> onDisk = model.boardStore()->loadNow();
    ASSERT_TRUE(onDisk.has_value());
    for (const BoardItem &note : notes)
        EXPECT_NE(onDisk->item(note.id), nullptr) << "a kept note left the board file";
}

// A held edit went to the outbox and the room acknowledged it; the process
// ended before the held file let it go (the file, as it was, is put back:
// what such a crash leaves on disk). The next start does not send it again.
TEST_F(OneRoomTest, AHeldEditTheRoomAcknowledgedIsNotSentAgainAfterACrash)
{
    const QString couple = QStringLiteral("couple-1");
    const AppPaths paths{a.dir.filePath(QStringLiteral("data"))};
    const BoardItem note = noteItem(Date{start});
    const OutboxBatch batch{QUuid::createUuid(), {Op::upsert(note)}, Date{start}, 0};
    ASSERT_TRUE(HeldBatchFile(couple, paths).keep({batch}, 1).succeeded());
    const QString heldPath = paths.heldBatches(couple).first();
    QFile file(heldPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray heldBefore = file.readAll();
    file.close();

    AppModel &model = connectedA();
    ASSERT_TRUE(runUntil([&] { return room.ackedBatchIds().contains(Wire::uuidText(batch.batchId)); }));
    ASSERT_TRUE(runUntil([&] { return model.pendingBatches() == 0 && model.heldBatchCount() == 0; }));
    a.quit();
    ASSERT_TRUE(DurableFile::write(heldPath, heldBefore) == std::nullopt);

    a.launch();
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(runUntil([&] { return a.model->heldBatchCount() == 0 && a.model->pendingBatches() == 0; }));
    // An edit sent now reaches the room after anything sent before it on
    // the socket, the held one again included.
    const BoardItem after = noteItem(Date{start + 1});
    a.model->editor().stageUpsert(after, true);
    a.sendDraft();
    const auto framesWith = [&](const QUuid &id) {
        int count = 0;
        for (const auto &frame : room.framesOfType(QStringLiteral("ops"), true))
            count += frame.text.contains(id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive);
        return count;
    };
    ASSERT_TRUE(runUntil([&] { return framesWith(after.id) == 1; }));
    const int sent = framesWith(batch.batchId);
    EXPECT_EQ(sent, 1) << "the room's own batch was sent again";
    EXPECT_NE(a.model->board().item(note.id), nullptr);
    EXPECT_FALSE(QFile::exists(heldPath));
}

// An edit made for the couple this computer has just left is kept in that
// couple's outbox: the one its room client still has open, not a second one
// on the folder, whose opening would remove the temporary file of a write
// the first is still making.
TEST_F(OneRoomTest, AnEditKeptForTheCoupleLeftGoesToTheOutboxStillOpen)
{
    const BoardItem note = noteItem(Date{start}, Wire::truncatedToMilliseconds(Date{start + 3600}));
    room.setBoard(QStringLiteral("couple-1"), boardWith({note}, Date{start}).toJson());
    AppModel &model = connectedA();
    const std::shared_ptr<SyncClient> left = model.syncClient();
    const QDir folder(AppPaths{a.dir.filePath(QStringLiteral("data"))}.outbox(QStringLiteral("couple-1")));
    const QString writing = folder.filePath(
        QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    ASSERT_TRUE(DurableFile::write(writing, "a batch on its way to the disk") == std::nullopt);

    model.keep(note.id, true); // sent once this returns to the event loop,
    model.adoptSession(
        CoupleToken(QStringLiteral("pl1.couple-2.a.s3cretother"))); // by when it is another couple's
    // On its way in the outbox open for the couple from the moment it is
    // handed over; its file comes once written.
    ASSERT_TRUE(runUntil([&] {
        return left->waitingBatches().size() == 1 &&
               folder.entryList({QStringLiteral("*.json")}, QDir::Files).size() == 1;
    })) << "not kept through the outbox open for the couple";
    EXPECT_EQ(folder.entryList({QStringLiteral("*.json")}, QDir::Files),
              QStringList{left->waitingBatches()[0].fileName()});
    EXPECT_TRUE(QFile::exists(writing)) << "the temporary file of a write still going was removed";
}

// A send still waiting for a note being kept when the app quits is held for
// the next start: the board file may show that edit only once the held file
// has it, or a crash in between would leave the edit on this computer's
// board and on its way nowhere.
TEST_F(OneRoomTest, AnEditHeldAtTheQuitIsKeptBeforeTheBoardFileShowsIt)
{
    AppModel &model = connectedA();
    const BoardItem note = noteItem(sleeper->now());
    model.editor().stageUpsert(note, true);
    model.editor().setKeeping(note.id, true);
    a.sendDraft();
    ASSERT_TRUE(model.sendWaitsForKeeping());
    const BoardStore store = *model.boardStore();
    store.waitForWrites();
    const qint64 savesBefore = store.savesAsked();
    std::atomic<qint64> savesWhenHeld = -1;
    DurableFile::setStepHook([&](const QString &role, DurableFile::Step step) {
        qint64 unseen = -1;
        if (role == QLatin1String("held") && step == DurableFile::Step::beforeTemporary)
            savesWhenHeld.compare_exchange_strong(unseen, store.savesAsked());
    });
    model.shutdown();
    DurableFile::setStepHook({});
    EXPECT_EQ(savesWhenHeld.load(), savesBefore) << "the board file was asked to show the edit first";
    EXPECT_EQ(model.heldBatchCount(), 1);
    const std::optional<Board> onDisk = store.loadNow();
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_NE(onDisk->item(note.id), nullptr);
}
