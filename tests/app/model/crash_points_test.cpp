// An edit's road to disk cut short at each step: a child process of this
// program sends one note and dies by SIGKILL at a chosen step of the outbox's,
// the held batches' (with the outbox folder blocked) or the board file's write. The next start, against the
// same loopback room, either delivers the note exactly once and shows it, or never shows it: not in the board
// file the crash left, not on the board after the room's welcome.
#include "app_device.h"
#include "board_items.h"

#include "app/support/board_store.h"
#include "core/outbox/durable_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <unistd.h>

using namespace quillet;
using namespace quillet::test;

namespace {

const char *const folderVariable = "QUILLET_TEST_CRASH_FOLDER";
const char *const roomVariable = "QUILLET_TEST_CRASH_ROOM";
const char *const pointVariable = "QUILLET_TEST_CRASH_POINT";
const char *const noteVariable = "QUILLET_TEST_CRASH_NOTE";
const char *const blockedVariable = "QUILLET_TEST_CRASH_OUTBOX_BLOCKED";
const QString token = QStringLiteral("pl1.couple-1.a.s3cretalpha");
constexpr double start = 1800000000;

struct CrashPoint {
    const char *step;
    bool outboxBlocked; // a file where the outbox folder belongs: the note is held
    bool delivered;     // whether the note is on disk anywhere once the step is met
};

// A file where the outbox folder belongs: nothing can be written inside it.
QString outboxBlocker(const QString &folder)
{
    return AppPaths{folder + QStringLiteral("/data")}.outbox(QStringLiteral("couple-1"));
}

void PrintTo(const CrashPoint &point, std::ostream *out)
{
    *out << point.step;
}

class CrashPointsTest : public OneRoomTest, public ::testing::WithParamInterface<CrashPoint> {
protected:
    // The room's batch ids of every "ops" frame that carried the note.
    QSet<QString> batchesCarrying(const QUuid &id) const
    {
        QSet<QString> batches;
        const QString text = id.toString(QUuid::WithoutBraces).toLower();
        for (const auto &frame : room.framesOfType(QStringLiteral("ops"), true)) {
            if (frame.text.toLower().contains(text))
                batches.insert(QJsonDocument::fromJson(frame.text.toUtf8())
                                   .object()
                                   .value(QStringLiteral("batchId"))
                                   .toString());
        }
        return batches;
    }
};

} // namespace

// The child's part: launched by CrashPointsTest with the variables above set,
// skipped otherwise (it is disabled, so a plain run never starts it).
TEST(CrashPointChild, DISABLED_SendsOneNoteAndDiesAtTheStep)
{
    const QString folder = qEnvironmentVariable(folderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "started by CrashPointsTest only";
    LoopbackRoom unused; // the room runs in the parent
    QNetworkAccessManager network;
    auto sleeper = std::make_shared<ManualSleeper>(Date{start});
    AppDevice device{unused, sleeper, network, QStringLiteral("child")};
    auto keychain = std::make_shared<MemoryKeychain>();
    device.keychainAccess = keychain;
    runTask([store = std::make_shared<KeychainStore>(keychain)](CancellationToken) {
        return store->saveToken(token);
    }).resultNow();
    device.adjust = [folder](AppEnvironment &env) {
        env.paths = AppPaths{folder + QStringLiteral("/data")};
        env.defaults = std::make_shared<UserDefaults>(folder + QStringLiteral("/config/settings.json"));
        env.defaultServerURL = QUrl(qEnvironmentVariable(roomVariable));
    };
    const bool blocked = qEnvironmentVariableIsSet(blockedVariable);
    if (blocked) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(outboxBlocker(folder)).path()));
        QFile blocker(outboxBlocker(folder));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    AppModel &model = device.launch();
    if (blocked)
        ASSERT_TRUE(runUntil([&] { return model.outboxTrouble(); }));
    else
        ASSERT_TRUE(device.connected());
    ASSERT_TRUE(model.boardStore());
    const BoardStore board = *model.boardStore();
    board.waitForWrites();

    const QString point = qEnvironmentVariable(pointVariable);
    // Set on the writer's thread, the moment before the process dies there.
    const auto met = std::make_shared<std::atomic<bool>>(false);
    DurableFile::setStepHook([board, point, met](const QString &role, DurableFile::Step step) {
        if (DurableFile::stepName(role, step) != point)
            return;
        *met = true;
        // Held here, as a worker stopped at this step would be: the rest of
        // the app goes on meanwhile (a board file's save already under way
        // ends), and then the process dies.
        if (role != QLatin1String("board"))
            board.waitForWrites();
        ::kill(::getpid(), SIGKILL);
    });
    model.editor().stageUpsert(
        noteItem(sleeper->now(), std::nullopt, QUuid(qEnvironmentVariable(noteVariable))), true);
    device.sendDraft();
    // The process dies at the step, inside this wait: only a step never met
    // (or a kill that did not take) comes to its end.
    const bool reached = runUntil([&] { return met->load(); }, 60'000);
    FAIL() << "the step " << point.toStdString()
           << (reached ? " was met, yet the process lives on" : " was never met");
}

TEST_P(CrashPointsTest, TheNoteIsDeliveredOnceOrNeverShown)
{
    const QUuid note = QUuid::createUuid();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(folderVariable, a.dir.path());
    environment.insert(roomVariable, room.serverUrl().toString());
    environment.insert(pointVariable, QString::fromLatin1(GetParam().step));
    environment.insert(noteVariable, note.toString());
    if (GetParam().outboxBlocked)
        environment.insert(blockedVariable, QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=CrashPointChild.DISABLED_SendsOneNoteAndDiesAtTheStep")});
    ASSERT_TRUE(child.waitForStarted());
    // The room lives on this thread: the loop turns while the child works.
    ASSERT_TRUE(runUntil([&] { return child.state() == QProcess::NotRunning; }, 60000));
    const QString transcript = QString::fromUtf8(child.readAll());
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << transcript.toStdString();

    const auto left =
        BoardStore(QStringLiteral("couple-1"), AppPaths{a.dir.filePath(QStringLiteral("data"))}).loadNow();
    ASSERT_TRUE(left);
    const bool inBoardFile = left->item(note) != nullptr;
    if (GetParam().outboxBlocked) {
        ASSERT_TRUE(QFile::remove(outboxBlocker(a.dir.path())));
    }

    a.storeToken(token);
    AppModel &model = a.launch();
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(runUntil([&] { return model.pendingBatches() == 0; }));
    // A note sent now reaches the room after anything sent before it on the
    // socket, a second copy of the first one included.
    const BoardItem after = noteItem(sleeper->now());
    model.editor().stageUpsert(after, true);
    a.sendDraft();
    ASSERT_TRUE(runUntil([&] { return batchesCarrying(after.id).size() == 1; }));

    const QSet<QString> batches = batchesCarrying(note);
    EXPECT_LE(batches.size(), 1) << "the note went to the room as two batches";
    const bool delivered = !batches.isEmpty();
    EXPECT_EQ(delivered, GetParam().delivered);
    EXPECT_EQ(model.board().item(note) != nullptr, delivered);
    if (!delivered) {
        EXPECT_FALSE(inBoardFile) << "the board file showed a note that was never sent";
    }
}

// The outbox's steps, the board file's after it, and the held batches' file
// when the outbox takes no writes: before a file is in place nothing shows
// the note; once one is, it goes out.
const CrashPoint crashPoints[] = {
    {"outbox:before-temporary", false, false}, {"outbox:temporary-written", false, false},
    {"outbox:temporary-synced", false, false}, {"outbox:renamed", false, true},
    {"board:temporary-synced", false, true},   {"board:renamed", false, true},
    {"held:temporary-synced", true, false},    {"held:renamed", true, true},
};

INSTANTIATE_TEST_SUITE_P(EveryStep, CrashPointsTest, ::testing::ValuesIn(crashPoints), [](const auto &info) {
    QString name = QString::fromLatin1(info.param.step);
    name.replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char('-'), QLatin1Char('_'));
    return name.toStdString();
});
