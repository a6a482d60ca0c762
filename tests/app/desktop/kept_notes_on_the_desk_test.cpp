// Notes kept on this computer across a crash, as a person meets them: the
// real executable on an X display of its own under openbox, joined to a
// board on the loopback room, ended with SIGKILL right after its outbox took
// a note, then started again online.
#include "left_board.h"
#include "own_desk.h"

#include "app/support/board_store.h"
#include "core/app_folder.h"
#include "core/model/board.h"
#include "core/model/note_payload.h"
#include "core/outbox/durable_outbox.h"
#include "support/loopback_pairing.h"
#include "support/loopback_room.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

class KeptNotesDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hasDeskWithWindowManager())
            GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
        ASSERT_TRUE(room.start());
        server = room.serverUrl().toString();
    }

    QString folder() { return QDir(mira.session().dataHome()).filePath(AppFolder::current()); }

    LoopbackRoom room;
    LoopbackPairing pairing{room};
    Person mira{QStringLiteral("Mira"), QStringLiteral("1400x1000x24"), true};
    QString server;
};

} // namespace

// A note sent is in the outbox when the app is killed, before the room heard
// of it. Started again online, the app sends it; the room's welcome, made as
// the socket opened and so without the note, reaches the app together with
// the note's ack. The note stays on her board: the board file written after
// the welcome (it shows the room's new background) shows the note too.
TEST_F(KeptNotesDesk, ANoteKeptAcrossAKillStaysOnTheBoardWhenTheWelcomeComesWithItsAck)
{
    const LeftBoard left = LeftBoard::on(server);
    ASSERT_TRUE(mira.launch({QStringLiteral("-serverURL"), server, left.link},
                            {{QStringLiteral("QUILLET_STOP_AT"), QStringLiteral("outbox:renamed")}}))
        << mira.transcript();
    ASSERT_TRUE(mira.openApp());
    ASSERT_TRUE(mira.makeItYours(QStringLiteral("Mira"))) << mira.transcript();
    const auto pid = mira.session().waitFor(QStringLiteral("pid:"));
    ASSERT_TRUE(pid);
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(mira.waitFor(QStringLiteral("class:NoteEditingOverlay"))) << mira.transcript();
    ASSERT_TRUE(mira.type(QStringLiteral("kept")));
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+Return")));
    ASSERT_TRUE(mira.click(QStringLiteral("class:SendSeal")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isRunning(*pid); }, 20'000))
        << "the app did not die once its outbox took the note\n"
        << mira.transcript();
    ASSERT_TRUE(mira.session().waitForEnd());

    const AppPaths paths{folder()};
    std::optional<QUuid> noteId;
    {
        const DurableOutbox outbox(paths.outbox(left.coupleId));
        ASSERT_EQ(outbox.count(), 1) << "the outbox did not keep the note";
        const std::vector<OutboxBatch> kept = outbox.pending();
        for (const Op &op : kept.front().ops)
            if (const auto *upsert = op.asUpsert(); upsert && upsert->item.payload.note())
                noteId = upsert->item.id;
    }
    ASSERT_TRUE(noteId);
    ASSERT_TRUE(room.ackedBatchIds().isEmpty()) << "the room heard of the note before the kill";

    // Meanwhile the room's board took another background; its welcome
    // brings that, and comes only with the room's ack of the note.
    Board roomBoard;
    roomBoard.background = BackgroundID::sky;
    roomBoard.updatedAt = Date::now();
    room.setBoard(left.coupleId, roomBoard.toJson());
    room.setWelcomesLate(true);
    // Only the welcome brings the room's board: the snapshot, asked at the
    // same time, is refused.
    room.setSnapshotStatus(500);
    ASSERT_TRUE(
        mira.launch({QStringLiteral("-serverURL"), server}, {{QStringLiteral("QUILLET_STOP_AT"), {}}}))
        << mira.transcript();
    ASSERT_TRUE(QTest::qWaitFor([&] { return room.ackedBatchIds().size() == 1; }, 60'000))
        << mira.transcript();

    const BoardStore boardFile(left.coupleId, paths);
    std::optional<Board> saved;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            saved = boardFile.loadNow();
            return saved && saved->background == BackgroundID::sky;
        },
        30'000))
        << "the room's welcome never reached the board file\n"
        << mira.transcript();
    ASSERT_TRUE(saved);
    QStringList onBoard;
    for (const BoardItem &item : saved->items)
        onBoard << item.id.toString();
    EXPECT_NE(saved->item(*noteId), nullptr)
        << "the kept note left her board with the room's welcome; on it: "
        << onBoard.join(QLatin1Char(' ')).toStdString() << ", the note " << noteId->toString().toStdString()
        << "\n"
        << mira.transcript();
}
