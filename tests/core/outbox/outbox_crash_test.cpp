#include "core/outbox/durable_outbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;

// A child appends batches in a loop and prints each id once its append has
// returned; it is killed with SIGKILL at random moments. After every kill the
// folder must hold every reported batch, and nothing half-written: every
// visible batch file reads back, none is set aside.
TEST(OutboxCrash, KilledWhileAppendingLosesNoReturnedBatch)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("outbox/couple-1"));
    QSet<QString> reported;
    QRandomGenerator random(20240601);
    constexpr int rounds = 6;
    QElapsedTimer clock;
    clock.start();

    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        child.start(QStringLiteral(QUILLET_OUTBOX_APPENDER), {folder});
        ASSERT_TRUE(child.waitForStarted(5000));
        // Let it run for a random number of appends, then kill it mid-loop.
        const int target = reported.size() + 20 + int(random.bounded(60));
        QByteArray pending;
        while (reported.size() < target) {
            // A generous bound: each append syncs to disk, which a loaded machine can
            // hold up for seconds.
            ASSERT_TRUE(child.waitForReadyRead(60000)) << "the child stopped appending";
            pending += child.readAllStandardOutput();
            qsizetype newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                reported.insert(QString::fromUtf8(pending.left(newline)).toUpper());
                pending.remove(0, newline + 1);
            }
        }
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(5000));
        // Lines it printed before dying count too: their appends had returned.
        pending += child.readAllStandardOutput();
        for (const QByteArray &line : pending.split('\n')) {
            if (!line.isEmpty())
                reported.insert(QString::fromUtf8(line).toUpper());
        }

        DurableOutbox reopened(folder);
        QSet<QString> kept;
        for (const auto &batch : reopened.pending())
            kept.insert(batch.batchId.toString(QUuid::WithoutBraces).toUpper());
        for (const QString &id : reported)
            EXPECT_TRUE(kept.contains(id)) << "round " << round << " lost " << id.toStdString();
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.rejected")}, QDir::Files).isEmpty());
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files).size(), reopened.count());
        // At most the one append that was under way can be there unreported.
        EXPECT_LE(reopened.count(), reported.size() + round + 1);
    }
    RecordProperty("batches_reported", int(reported.size()));
    RecordProperty("rounds", rounds);
    RecordProperty("elapsed_ms", int(clock.elapsed()));
    std::printf("outbox crash test: %d kills, %d batches reported and all kept, %lld ms\n", rounds,
                int(reported.size()), static_cast<long long>(clock.elapsed()));
}

// The same child started with QUILLET_STOP_AT naming a step of the outbox's
// write ends itself there on its first append, as a crash would: before the
// rename the folder keeps nothing once reopened (the leftover temporary file
// goes), after it the batch is there, though its append never returned.
TEST(OutboxCrash, AProcessToldToStopAtAStepDiesThere)
{
    const struct {
        const char *step;
        int keptAfterwards;
    } steps[] = {
        {"outbox:before-temporary", 0},
        {"outbox:temporary-written", 0},
        {"outbox:temporary-synced", 0},
        {"outbox:renamed", 1},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("outbox/couple-1"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUILLET_STOP_AT"), QString::fromLatin1(step.step));
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(QUILLET_OUTBOX_APPENDER), {folder});
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(child.readAllStandardOutput().isEmpty()) << "an append returned";
        DurableOutbox reopened(folder);
        EXPECT_EQ(reopened.count(), step.keptAfterwards);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), step.keptAfterwards);
    }
}
