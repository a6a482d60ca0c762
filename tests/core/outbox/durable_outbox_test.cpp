/*
 * Runs DurableOutbox on real folders below a temporary directory and checks both what it reports
 * and which files it leaves. The tests plant files or append batches, run the asynchronous calls
 * to their end through runTask, then compare pending(), nextSequence() and the folder's listing. A
 * restart is played by building another outbox over the same folder, so what that one knows has
 * come from disk. Numbering is the thread through many of them: it is worked out from the files
 * found at load and then counted on in memory.
 */
#include "core/model/wire.h"
#include "core/outbox/durable_file.h"
#include "core/outbox/durable_outbox.h"
#include "core/outbox/outbox_file_error.h"

#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <unistd.h>

using namespace quillet;
using quillet::test::runTask;

namespace {

// Gives n deletions and one background change, so n + 1 ops: the default of 2 makes the 3 ops that
// the first test counts.
std::vector<Op> someOps(int n = 2)
{
    std::vector<Op> ops;
    for (int i = 0; i < n; ++i)
        ops.push_back(Op::deleteItem(QUuid::createUuid(), Date{1700000000.0 + i}));
    ops.push_back(Op::setBackground(BackgroundID::sage));
    return ops;
}

// Root reads every file. To see an unreadable file as root, file access on this
// thread is checked as the unprivileged "nobody" while this lives (changing the
// filesystem uid away from 0 drops the capability that overrides permissions).
class FileAccessAsNobody {
public:
    // Without root the permission bits already apply, so nothing is switched. The switch holds for
    // the calling thread alone, so it works here only because the outbox constructor reads the
    // folder on that thread.
    FileAccessAsNobody() : m_active(::geteuid() == 0)
    {
        if (m_active)
            ::setfsuid(65534);
    }
    // Must run on the thread that made the object, since it is that thread's filesystem uid that
    // goes back to 0.
    ~FileAccessAsNobody()
    {
        if (m_active)
            ::setfsuid(0);
    }
    // A copy's destructor would give root its access back while the original still counts on being
    // nobody.
    FileAccessAsNobody(const FileAccessAsNobody &) = delete;
    FileAccessAsNobody &operator=(const FileAccessAsNobody &) = delete;

private:
    bool m_active;
};

// GoogleTest builds a new fixture object for each test, so each starts with an empty directory of
// its own, which QTemporaryDir removes at the end.
class DurableOutboxTest : public ::testing::Test {
protected:
    // No level of this path exists at first: a test that plants files before it opens an outbox
    // has to call mkpath().
    QString folder() const { return m_root.filePath(QStringLiteral("Plimsy/outbox/couple-1")); }

    // Waits for the append and gives back the batch as stored, with its number. An append that
    // fails throws from resultNow(). The quarter second is exact in binary and becomes 250
    // milliseconds in the file.
    OutboxBatch append(DurableOutbox &outbox, QUuid id = QUuid::createUuid())
    {
        auto task =
            runTask([&](CancellationToken) { return outbox.append(someOps(), id, Date{1700000000.25}); });
        return task.resultNow();
    }
    void ack(DurableOutbox &outbox, const QUuid &id)
    {
        runTask([&](CancellationToken) { return outbox.markAcked(id); }).resultNow();
    }
    // Leaves out names that start with a dot unless QDir::Hidden is passed, which is how the tests
    // look for temporary files. Sorting by name puts numbers of equal width in numeric order.
    QStringList files(QDir::Filters extra = {}) const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::NoDotAndDotDot | extra, QDir::Name);
    }
    // A file of the same name is overwritten. The bytes are sure to be on their way to the file
    // system only when the QFile closes at the end of the function, so an outbox opened afterwards
    // reads the full content.
    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(QDir(folder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The number goes into the content only. The caller chooses the file name, so the two can be
    // made to disagree.
    QByteArray batchBytes(qint64 sequence, const QUuid &id) const
    {
        return Wire::encode(OutboxBatch{id, someOps(1), Date{1700000000.0}, sequence});
    }

    QTemporaryDir m_root;
};

} // namespace

TEST_F(DurableOutboxTest, FirstBatchInANewFolderIsNumberedZeroAndWrittenInFull)
{
    DurableOutbox outbox(folder());
    EXPECT_EQ(outbox.nextSequence(), 0);
    // A fixed id lets the whole file name be written out below. The name has the id in small
    // letters, the content has it in capitals.
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
    const OutboxBatch stored = append(outbox, id);
    EXPECT_EQ(stored.sequence, 0);

    ASSERT_EQ(files(), QStringList{QStringLiteral("000000000000-6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b.json")});
    QFile file(QDir(folder()).filePath(files().first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject content = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(content.keys(), (QStringList{"batchId", "createdAt", "ops", "sequence"}));
    EXPECT_EQ(content.value("batchId").toString(), QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    // 1700000000.25 seconds times 1000.
    EXPECT_EQ(content.value("createdAt").toInteger(), 1700000000250);
    EXPECT_EQ(content.value("sequence").toInteger(), 0);
    EXPECT_EQ(content.value("ops").toArray().size(), 3);
    // No temporary file is left behind.
    EXPECT_EQ(files(QDir::Hidden).size(), 1);
}

TEST_F(DurableOutboxTest, AcknowledgedBatchesStayGoneAcrossRestartsAndNumberingResumes)
{
    std::vector<OutboxBatch> stored;
    {
        DurableOutbox outbox(folder());
        for (int i = 0; i < 3; ++i)
            stored.push_back(append(outbox));
        // Leaves only the batch numbered 2, so the reopened outbox has to go on with 3.
        ack(outbox, stored[0].batchId);
        ack(outbox, stored[1].batchId);
    }
    {
        DurableOutbox reopened(folder());
        EXPECT_EQ(reopened.pending(), std::vector<OutboxBatch>{stored[2]});
        EXPECT_EQ(append(reopened).sequence, 3);
        for (const auto &batch : reopened.pending())
            ack(reopened, batch.batchId);
        EXPECT_TRUE(reopened.isEmpty());
        EXPECT_TRUE(files().isEmpty());
    }
    // With no file left there is nothing to count on from, so a new outbox starts at 0 again
    // although numbers up to 3 were given out.
    DurableOutbox empty(folder());
    EXPECT_EQ(empty.nextSequence(), 0);
}

TEST_F(DurableOutboxTest, AStrayNameIsLoadedByItsContentAndNotDeletedOnAck)
{
    QDir().mkpath(folder());
    const QUuid id = QUuid::createUuid();
    const QString stray = QStringLiteral("000000000009-stray.json");
    // The name says 9 and the content says 4. The content wins: the batch is number 4 and the next
    // one is 5, not 10.
    writeFile(stray, batchBytes(4, id));

    DurableOutbox outbox(folder());
    ASSERT_EQ(outbox.count(), 1);
    EXPECT_EQ(outbox.pending()[0].sequence, 4);
    EXPECT_EQ(outbox.nextSequence(), 5);
    ack(outbox, id);
    EXPECT_TRUE(outbox.isEmpty());
    // The acknowledgement removes the batch from memory, but the file to delete is looked for
    // under the batch's own name, made of its number and id. The stray file is not that one, so a
    // new outbox loads it again.
    EXPECT_TRUE(files().contains(stray));
    EXPECT_EQ(DurableOutbox(folder()).count(), 1);
}

TEST_F(DurableOutboxTest, OnlyVisibleJsonFilesAreReadAndBadOnesAreMovedAside)
{
    QDir().mkpath(folder());
    const QUuid id = QUuid::createUuid();
    // Three outcomes: the visible .json file that decodes is loaded; names with another suffix, a
    // capital suffix or a leading dot are left as they are; and .json files that do not decode get
    // .rejected added. The last one is valid JSON that lacks the sequence key.
    const struct {
        QString name;
        QByteArray bytes;
        bool loaded;
        QString afterwards; // the name the file has after loading
    } cases[] = {
        {"000000000001-good.json", batchBytes(1, id), true, "000000000001-good.json"},
        {"000000000002-upper.JSON", batchBytes(2, QUuid::createUuid()), false, "000000000002-upper.JSON"},
        {"000000000003-temp.tmp", batchBytes(3, QUuid::createUuid()), false, "000000000003-temp.tmp"},
        {".000000000004-hidden.json", batchBytes(4, QUuid::createUuid()), false, ".000000000004-hidden.json"},
        {"000000000005-broken.json", "{\"batchId\":", false, "000000000005-broken.json.rejected"},
        {"000000000006-nokey.json",
         R"({"batchId":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","ops":[],"createdAt":0})", false,
         "000000000006-nokey.json.rejected"},
    };
    for (const auto &c : cases)
        writeFile(c.name, c.bytes);

    DurableOutbox outbox(folder());
    ASSERT_EQ(outbox.count(), 1);
    EXPECT_EQ(outbox.pending()[0].batchId, id);
    const QStringList after = files(QDir::Hidden);
    for (const auto &c : cases)
        EXPECT_TRUE(after.contains(c.afterwards)) << c.name.toStdString();
    // As many files as before: setting one aside renames it and leaves no second copy.
    EXPECT_EQ(after.size(), std::size(cases));
}

TEST_F(DurableOutboxTest, AFileThatCannotBeReadNowIsKeptAndItsNumberNotReused)
{
    QDir().mkpath(folder());
    const QUuid id = QUuid::createUuid();
    const QString name = QStringLiteral("000000000007-%1.json").arg(Wire::uuidText(id));
    writeFile(name, batchBytes(7, id));
    const QString path = QDir(folder()).filePath(name);
    QFile::setPermissions(path, {});
    // The folders stay searchable and listable for everyone: only the file is locked.
    for (QDir dir(folder()); dir.absolutePath() != QDir(m_root.path()).absolutePath() && dir.cdUp();)
        QFile::setPermissions(dir.absolutePath(), QFile::Permissions(0x7755));
    // The loop above climbs before it sets anything, so it covers the parents up to and including
    // the temporary root, but not the folder itself. Without this, nobody could fail at a
    // directory and never get as far as the locked file.
    QFile::setPermissions(folder(), QFile::Permissions(0x7755));

    // Optional, so that the outbox can be built inside the scope that limits file access and still
    // be used after it.
    std::optional<DurableOutbox> outbox;
    {
        FileAccessAsNobody asNobody;
        outbox.emplace(folder());
    }
    EXPECT_TRUE(outbox->isEmpty());
    // The 7 can come only from the file name, since the content could not be read. The file also
    // keeps its name: being unreadable is not taken for being damaged.
    EXPECT_EQ(outbox->nextSequence(), 8);
    EXPECT_TRUE(QFile::exists(path));

    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    runTask([&](CancellationToken) { return outbox->reload(); }).resultNow();
    EXPECT_TRUE(outbox->contains(id));
}

TEST_F(DurableOutboxTest, DuplicateIdsAreBothKeptAndAckedOneAtATime)
{
    DurableOutbox outbox(folder());
    const QUuid id = QUuid::createUuid();
    append(outbox, id);
    append(outbox, id);
    // The numbers 0 and 1 make two file names out of one id, so the second append does not replace
    // the first.
    EXPECT_EQ(files().size(), 2);
    ack(outbox, id);
    ASSERT_EQ(outbox.count(), 1);
    // The acknowledgement took the batch with the lower number.
    EXPECT_EQ(outbox.pending()[0].sequence, 1);
    EXPECT_EQ(files().size(), 1);
    ack(outbox, QUuid::createUuid()); // unknown: ignored
    EXPECT_EQ(outbox.count(), 1);
}

TEST_F(DurableOutboxTest, RemoveAllDeletesEveryFileAndNumberingGoesOn)
{
    DurableOutbox outbox(folder());
    runTask([&](CancellationToken) { return outbox.removeAll(); }).resultNow(); // empty: fine
    append(outbox);
    append(outbox);
    runTask([&](CancellationToken) { return outbox.removeAll(); }).resultNow();
    EXPECT_TRUE(outbox.isEmpty());
    EXPECT_TRUE(files().isEmpty());
    // The folder is empty, but this outbox counts on in memory; only a newly built one would start
    // from 0.
    EXPECT_EQ(append(outbox).sequence, 2);
}

TEST_F(DurableOutboxTest, AFailedWriteKeepsNothingLeavesNoTemporaryFileAndSkipsTheNumber)
{
    DurableOutbox outbox(folder());
    const QUuid id = QUuid::createUuid();
    // A folder where the batch file should go makes the final rename fail.
    QDir(folder()).mkdir(QStringLiteral("000000000000-%1.json").arg(Wire::uuidText(id)));
    // The exception is kept in the task and comes out at resultNow(), so this line itself does not
    // throw.
    auto failed = runTask([&](CancellationToken) { return outbox.append(someOps(), id, Date{0}); });
    EXPECT_THROW(failed.resultNow(), OutboxFileError);
    EXPECT_TRUE(outbox.isEmpty());
    // Lists files only, so the folder standing in the way is not counted.
    EXPECT_TRUE(files(QDir::Hidden).isEmpty());
    // The failed append has used up number 0.
    EXPECT_EQ(append(outbox).sequence, 1);
}

TEST_F(DurableOutboxTest, AFolderThatCannotBeCreatedFailsTheConstructor)
{
    // A plain file under the name of the topmost level makes it impossible to create the levels
    // below it.
    QFile blocker(m_root.filePath(QStringLiteral("Plimsy")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(DurableOutbox{folder()}, OutboxFileError);
}

TEST_F(DurableOutboxTest, ReloadSeesWhatAnotherOutboxWroteAndAppendsRunInOrder)
{
    DurableOutbox first(folder());
    // Building an outbox directly gives a separate one with its own list, unlike open(), which
    // shares.
    DurableOutbox second(folder());
    // Appends started together still get consecutive numbers in call order.
    std::vector<TaskHandle<OutboxBatch>> tasks;
    for (int i = 0; i < 5; ++i)
        tasks.push_back(
            spawn([&](CancellationToken) { return second.append(someOps(), QUuid::createUuid(), Date{0}); }));
    // The appends make progress only while the event loop runs, and runUntil runs it until all
    // five are listed.
    ASSERT_TRUE(quillet::test::runUntil([&] { return second.count() == 5; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tasks[i].resultNow().sequence, i);

    // The first outbox was loaded before anything was written and does not notice the other's
    // files until it reloads, which also brings its numbering up to 5.
    EXPECT_TRUE(first.isEmpty());
    runTask([&](CancellationToken) { return first.reload(); }).resultNow();
    EXPECT_EQ(first.pending(), second.pending());
    EXPECT_EQ(first.nextSequence(), 5);
}

TEST_F(DurableOutboxTest, OpeningOffTheLoopCreatesTheFoldersAndRemovesOnlyOurLeftovers)
{
    // A new folder four levels deep: every missing level is made.
    auto opened = runTask([&](CancellationToken) { return DurableOutbox::open(folder()); }).resultNow();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_TRUE(opened->isEmpty());
    opened.reset(); // closed: the next opening reads the folder afresh

    // The form that counts as an outbox's own temporary file: a dot, an id in capitals without
    // braces, and .tmp.
    const QString leftover =
        QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Each name misses that form in one way: no id, no leading dot, or an id in small letters, as
    // toString() gives it.
    const QStringList kept{QStringLiteral(".notes.tmp"), QStringLiteral("000000000003-temp.tmp"),
                           QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))};
    writeFile(leftover, "{\"batchId\":");
    for (const QString &name : kept)
        writeFile(name, "x");
    const QUuid id = QUuid::createUuid();
    writeFile(QStringLiteral("000000000001-%1.json").arg(Wire::uuidText(id)), batchBytes(1, id));

    // The removal of leftovers happens in this opening because the earlier outbox was let go
    // first; one still open would be handed out again and the folder left alone.
    auto reopened = runTask([&](CancellationToken) { return DurableOutbox::open(folder()); }).resultNow();
    EXPECT_TRUE(reopened->contains(id));
    const QStringList after = files(QDir::Hidden);
    EXPECT_FALSE(after.contains(leftover));
    for (const QString &name : kept)
        EXPECT_TRUE(after.contains(name)) << name.toStdString();

    // A folder that cannot be made fails the opening.
    QFile blocker(m_root.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto failed = runTask([&](CancellationToken) {
        return DurableOutbox::open(m_root.filePath(QStringLiteral("blocked/outbox/c")));
    });
    EXPECT_THROW(failed.resultNow(), OutboxFileError);
}

TEST_F(DurableOutboxTest, ADamagedFileNeverReplacesAnEarlierCopyAndItsNumberIsNeverReused)
{
    QDir().mkpath(folder());
    const QString name = QStringLiteral("000000000005-%1.json").arg(Wire::uuidText(QUuid::createUuid()));
    const QString path = QDir(folder()).filePath(name);
    // The first two names for a damaged copy are taken, so the third has to go to .2.rejected.
    writeFile(name + QStringLiteral(".rejected"), "the first damaged copy");
    writeFile(name + QStringLiteral(".1.rejected"), "the second");
    writeFile(name, "the third");

    DurableOutbox outbox(folder());
    EXPECT_TRUE(outbox.isEmpty());
    // The content is useless, but the name still gives the 5, and 6 follows.
    EXPECT_EQ(outbox.nextSequence(), 6);
    // Returns a marker for a file that cannot be opened, so that a missing file is not mistaken
    // for an empty one.
    const auto contentOf = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(contentOf(path + QStringLiteral(".rejected")), "the first damaged copy");
    EXPECT_EQ(contentOf(path + QStringLiteral(".1.rejected")), "the second");
    EXPECT_EQ(contentOf(path + QStringLiteral(".2.rejected")), "the third");

    // After a restart the set-aside copies still hold their number.
    DurableOutbox restarted(folder());
    EXPECT_EQ(restarted.nextSequence(), 6);
    EXPECT_EQ(append(restarted).sequence, 6);
}

// An acknowledged batch is known as the room's on disk before its file goes,
// and stays known across a restart; its file, left by a crash in between,
// is not taken for a batch to send.
TEST_F(DurableOutboxTest, AnAcknowledgedBatchStaysTheRoomsAcrossACrashBeforeItsFileWent)
{
    // Declared outside the blocks, as the ids and file names are needed after the outboxes are
    // gone.
    OutboxBatch first, second;
    QByteArray firstFile;
    {
        DurableOutbox outbox(folder());
        first = append(outbox);
        second = append(outbox);
        // The first has a copy elsewhere; the second's ack is not worth a write.
        outbox.keepAcknowledgement(first.batchId);
        // The bytes are saved before the acknowledgement deletes the file, so that it can be put
        // back as a crash would have left it.
        QFile file(QDir(folder()).filePath(first.fileName()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        firstFile = file.readAll();
        file.close();
        // When the acknowledgement is on disk, the batch's file is still there.
        bool fileThereWhenKnown = false;
        // The hook sees the moment the acknowledgement record gets its final name. If the batch's
        // file went first, a crash between the two steps would lose both the file and the
        // knowledge that it was acknowledged.
        DurableFile::setStepHook([&](const QString &role, DurableFile::Step step) {
            if (role == QLatin1String("acked") && step == DurableFile::Step::renamed)
                fileThereWhenKnown = QFileInfo::exists(QDir(folder()).filePath(first.fileName()));
        });
        ack(outbox, first.batchId);
        // The hook refers to a local variable and is not tied to this outbox, so it has to be
        // cleared before the block ends or later writes would call into a dead variable.
        DurableFile::setStepHook({});
        EXPECT_TRUE(fileThereWhenKnown);
        EXPECT_TRUE(outbox.wasAcked(first.batchId));
        EXPECT_FALSE(outbox.wasAcked(second.batchId));
    }
    {
        DurableOutbox outbox(folder());
        const OutboxBatch third = append(outbox);
        ack(outbox, third.batchId);
        // No keepAcknowledgement() was asked for this batch, so its acknowledgement is not
        // remembered even by the outbox that made it.
        EXPECT_FALSE(outbox.wasAcked(third.batchId));
    }
    // The crash came before the file went.
    writeFile(first.fileName(), firstFile);

    DurableOutbox reopened(folder());
    EXPECT_EQ(reopened.pending(), std::vector<OutboxBatch>{second});
    EXPECT_TRUE(reopened.wasAcked(first.batchId));
    EXPECT_FALSE(reopened.wasAcked(second.batchId));
    // Loading has also deleted the file that was put back.
    EXPECT_EQ(files(), QStringList{second.fileName()});
    // Follows the second batch's 1. The third batch had number 2 as well, but its file is gone, so
    // the number is free.
    EXPECT_EQ(append(reopened).sequence, 2);
}

// A file numbered at the very top (a damaged copy set aside, or a batch)
// leaves no number after it. The numbers never leave this computer: the kept
// batches are numbered again from 0, in their order, and every later edit is
// taken, also after a restart.
TEST_F(DurableOutboxTest, WhenTheNumbersRunOutTheBatchesAreNumberedAgainFromZero)
{
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    for (const bool topIsABatch : {false, true}) {
        SCOPED_TRACE(topIsABatch ? "a batch numbered at the top" : "a copy set aside numbered at the top");
        // Both rounds share one fixture, so the folder has to be emptied between them.
        ASSERT_TRUE(QDir(folder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder()));
        const QUuid early = QUuid::createUuid();
        const QUuid atTheTop = QUuid::createUuid();
        writeFile(QStringLiteral("000000000003-%1.json").arg(Wire::uuidText(early)), batchBytes(3, early));
        const QString topName = QStringLiteral("%1-%2.json").arg(top).arg(Wire::uuidText(atTheTop));
        if (topIsABatch)
            writeFile(topName, batchBytes(top, atTheTop));
        else
            writeFile(topName + QStringLiteral(".rejected"), "a damaged copy");

        DurableOutbox outbox(folder());
        // One more would overflow, so the next number stays at the top and the append that follows
        // has to number the batches again.
        EXPECT_EQ(outbox.nextSequence(), top);
        const QUuid later = append(outbox).batchId;
        std::vector<QUuid> order{early};
        if (topIsABatch)
            order.push_back(atTheTop);
        order.push_back(later);

        // Refers to the order list rather than copying it, so it can be called again after more
        // ids were added. With a batch at the top, the numbers 3, top and the new one become 0, 1
        // and 2; with a damaged copy, 3 and the new one become 0 and 1.
        const auto expectNumberedInOrder = [&](const DurableOutbox &kept) {
            const std::vector<OutboxBatch> pending = kept.pending();
            ASSERT_EQ(pending.size(), order.size());
            QStringList names;
            for (size_t i = 0; i < pending.size(); ++i) {
                EXPECT_EQ(pending[i].batchId, order[i]);
                EXPECT_EQ(pending[i].sequence, qint64(i));
                names << pending[i].fileName();
            }
            if (!topIsABatch)
                names << topName + QStringLiteral(".rejected"); // kept for a human, as it was
            names.sort();
            EXPECT_EQ(files(), names);
        };
        expectNumberedInOrder(outbox);
        EXPECT_EQ(append(outbox).sequence, qint64(order.size()));
        order.push_back(outbox.pending().back().batchId);

        // The set-aside copy still stands at the top in that round, so numbering after a restart
        // starts from the same tight spot. The batches must still read 0, 1, 2 and 3 without a
        // gap.
        DurableOutbox restarted(folder());
        const QUuid afterRestart = append(restarted).batchId;
        order.push_back(afterRestart);
        expectNumberedInOrder(restarted);
    }
}

// Numbering again never writes over a file it finds in the folder: a batch
// it could not read at load (perhaps the very batch it renumbers, appended
// twice) keeps its bytes and its number, which the renumbered ones skip.
TEST_F(DurableOutboxTest, NumberingAgainSkipsTheNumbersOfFilesLeftUnread)
{
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    struct Case {
        const char *name;
        bool sameId; // the unread file holds a copy of the batch at the top
    };
    for (const Case &each : {Case{"a copy of the batch at the top", true}, Case{"another batch", false}}) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(QDir(folder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder()));
        const QUuid atTheTop = QUuid::createUuid();
        // With the same id, the unread file has exactly the name that the batch at the top would
        // get as number 0. Renaming a new file onto it would replace it even though it is locked,
        // since a rename needs rights on the folder only.
        const QUuid unreadId = each.sameId ? atTheTop : QUuid::createUuid();
        const QString unreadName = QStringLiteral("000000000000-%1.json").arg(Wire::uuidText(unreadId));
        // Kept to compare with the file's content at the end.
        const QByteArray unreadBytes = batchBytes(0, unreadId);
        writeFile(unreadName, unreadBytes);
        writeFile(QStringLiteral("%1-%2.json").arg(top).arg(Wire::uuidText(atTheTop)),
                  batchBytes(top, atTheTop));
        const QString unreadPath = QDir(folder()).filePath(unreadName);
        QFile::setPermissions(unreadPath, {});
        for (QDir dir(folder()); dir.absolutePath() != QDir(m_root.path()).absolutePath() && dir.cdUp();)
            QFile::setPermissions(dir.absolutePath(), QFile::Permissions(0x7755));
        QFile::setPermissions(folder(), QFile::Permissions(0x7755));

        std::optional<DurableOutbox> outbox;
        {
            FileAccessAsNobody asNobody;
            // Only the loading happens as nobody; the append below runs with normal access, as it
            // has to write to the folder.
            outbox.emplace(folder());
        }
        ASSERT_EQ(outbox->count(), 1);
        const OutboxBatch later = append(*outbox); // the numbers ran out: numbered again
        const std::vector<OutboxBatch> pending = outbox->pending();
        ASSERT_EQ(pending.size(), 2u);
        EXPECT_EQ(pending[0].batchId, atTheTop);
        // 0 belongs to the unread file, so the kept batch gets 1 and the new one 2.
        EXPECT_EQ(pending[0].sequence, 1) << "the number of the file left unread was given again";
        EXPECT_EQ(later.sequence, 2);

        QFile::setPermissions(unreadPath, QFile::ReadOwner | QFile::WriteOwner);
        QFile unread(unreadPath);
        ASSERT_TRUE(unread.open(QIODevice::ReadOnly)) << "the file left unread is gone";
        EXPECT_EQ(unread.readAll(), unreadBytes) << "the file left unread was written over";
        QStringList names{unreadName, pending[0].fileName(), pending[1].fileName()};
        names.sort();
        EXPECT_EQ(files(), names);
    }
}

// One outbox per folder in the process: openings asked at once share one
// outbox, and the temporary file of a write it is making outlives them; once
// nobody holds it, the folder is opened afresh.
TEST_F(DurableOutboxTest, OpeningsOfOneFolderShareTheOutboxOpen)
{
    // Both openings are started before the loop runs, so they overlap. The second path ends in a
    // slash, which must not make it count as another folder.
    auto first = spawn([&](CancellationToken) { return DurableOutbox::open(folder()); });
    auto second =
        spawn([&](CancellationToken) { return DurableOutbox::open(folder() + QStringLiteral("/")); });
    ASSERT_TRUE(quillet::test::runUntil([&] { return first.isFinished() && second.isFinished(); }));
    std::shared_ptr<DurableOutbox> open = first.resultNow();
    EXPECT_EQ(second.resultNow(), open);

    // Has the form that an opening removes as a leftover. It must survive as long as an outbox is
    // open, because it could be a write in progress.
    const QString writing = QDir(folder()).filePath(
        QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    writeFile(QFileInfo(writing).fileName(), "on its way");
    EXPECT_EQ(runTask([&](CancellationToken) { return DurableOutbox::open(folder()); }).resultNow(), open);
    EXPECT_TRUE(QFile::exists(writing));

    // The outbox is closed only when its last holder lets go, so the variable and both task
    // results have to be cleared.
    open.reset();
    first = {}; // the tasks' results hold it too
    second = {};
    const auto reopened =
        runTask([&](CancellationToken) { return DurableOutbox::open(folder()); }).resultNow();
    // A new outbox may get the same address as the old one, so the pointer cannot show that the
    // opening was fresh; the removed temporary file does.
    EXPECT_NE(reopened, nullptr);
    EXPECT_FALSE(QFile::exists(writing)) << "a fresh opening removes what an interrupted write left";
}
