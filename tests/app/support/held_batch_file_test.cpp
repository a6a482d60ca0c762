// The held batches' file: kept in the first place that takes a write, only
// there, and read back in order with each batch once.
#include "app/support/held_batch_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

OutboxBatch batch(double at)
{
    return OutboxBatch{QUuid::createUuid(), {Op::deleteItem(QUuid::createUuid(), Date{at})}, Date{at}, 0};
}

std::vector<QUuid> idsOf(const std::vector<OutboxBatch> &batches)
{
    std::vector<QUuid> ids;
    for (const OutboxBatch &each : batches)
        ids.push_back(each.batchId);
    return ids;
}

} // namespace

// With the data folder taking no writes (a file in its place) the batches go
// to the spare folder; once the data folder takes them again the spare copy
// goes, so a stale list never comes back; an empty list leaves no file.
TEST(HeldBatchFile, GoesWhereItCanBeWrittenAndIsKeptOnce)
{
    QTemporaryDir dir;
    const AppPaths paths{dir.filePath(QStringLiteral("data")), {dir.filePath(QStringLiteral("cache"))}};
    const QStringList places = paths.heldBatches(QStringLiteral("couple-1"));
    ASSERT_EQ(places.size(), 2);
    QFile blocker(paths.root);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const HeldBatchFile file(QStringLiteral("couple-1"), paths);
    const std::vector<OutboxBatch> two{batch(1), batch(2)};
    const HeldBatchFile::Kept spare = file.keep(two, 1);
    ASSERT_TRUE(spare.succeeded()) << spare.failure.toStdString();
    EXPECT_EQ(spare.path, places[1]);
    EXPECT_EQ(idsOf(HeldBatchFile(QStringLiteral("couple-1"), paths).load()), idsOf(two));

    ASSERT_TRUE(QFile::remove(paths.root));
    std::vector<OutboxBatch> three = two;
    three.push_back(batch(3));
    const HeldBatchFile::Kept home = file.keep(three, 2);
    ASSERT_TRUE(home.succeeded()) << home.failure.toStdString();
    EXPECT_EQ(home.path, places[0]);
    EXPECT_FALSE(QFileInfo::exists(places[1]));
    EXPECT_EQ(idsOf(file.load()), idsOf(three));

    // An older list arriving late changes nothing.
    EXPECT_TRUE(file.keep(two, 1).skipped);
    EXPECT_EQ(idsOf(file.load()), idsOf(three));

    ASSERT_TRUE(file.keep({}, 3).succeeded());
    EXPECT_FALSE(QFileInfo::exists(places[0]));
    EXPECT_TRUE(file.load().empty());
}

// A copy left in each place (a crash between the write and the clean-up) reads
// as one list, each batch once; a file that does not read is set aside.
TEST(HeldBatchFile, CopiesInTwoPlacesReadAsOneListAndABadFileIsSetAside)
{
    QTemporaryDir dir;
    const AppPaths paths{dir.filePath(QStringLiteral("data")), {dir.filePath(QStringLiteral("cache"))}};
    const QStringList places = paths.heldBatches(QStringLiteral("couple-1"));
    const OutboxBatch first = batch(1), second = batch(2), third = batch(3);
    const AppPaths onlySpare{dir.filePath(QStringLiteral("cache")), {}};
    ASSERT_TRUE(
        HeldBatchFile(QStringLiteral("couple-1"), onlySpare).keep({first, second, third}, 1).succeeded());
    const AppPaths onlyData{dir.filePath(QStringLiteral("data")), {}};
    ASSERT_TRUE(HeldBatchFile(QStringLiteral("couple-1"), onlyData).keep({first, second}, 1).succeeded());
    EXPECT_EQ(idsOf(HeldBatchFile(QStringLiteral("couple-1"), paths).load()),
              (std::vector<QUuid>{first.batchId, second.batchId, third.batchId}));

    QFile bad(places[0]);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("{\"v\":1,\"batches\":[{\"batchId\":7}]}");
    bad.close();
    EXPECT_EQ(idsOf(HeldBatchFile(QStringLiteral("couple-1"), paths).load()),
              (std::vector<QUuid>{first.batchId, second.batchId, third.batchId}));
    EXPECT_TRUE(QFileInfo::exists(places[0] + QStringLiteral(".rejected")));
}
