// The held batches' file: kept in the first place that takes a write, only
// there, and read back in order with each batch once.
#include "app/support/held_batch_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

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

// One batch that does not read costs only itself: the others are taken, it is
// kept beside the file for a human, and the file then holds the others.
TEST(HeldBatchFile, OneBadBatchIsSetAsideAndTheOthersAreKept)
{
    QTemporaryDir dir;
    const AppPaths paths{dir.filePath(QStringLiteral("data")), {}};
    const QString place = paths.heldBatches(QStringLiteral("couple-1")).first();
    const OutboxBatch first = batch(1), third = batch(3);
    ASSERT_TRUE(
        HeldBatchFile(QStringLiteral("couple-1"), paths).keep({first, batch(2), third}, 1).succeeded());
    QFile file(place);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray list = document.value(QStringLiteral("batches")).toArray();
    QJsonObject damaged = list[1].toObject();
    damaged.insert(QStringLiteral("ops"), QStringLiteral("torn"));
    list[1] = damaged;
    document.insert(QStringLiteral("batches"), list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(document).toJson());
    file.close();

    EXPECT_EQ(idsOf(HeldBatchFile(QStringLiteral("couple-1"), paths).load()),
              (std::vector<QUuid>{first.batchId, third.batchId}));
    QFile aside(place + QStringLiteral(".rejected"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    const QJsonArray setAside = QJsonDocument::fromJson(aside.readAll()).object().value("batches").toArray();
    ASSERT_EQ(setAside.size(), 1);
    EXPECT_EQ(setAside[0].toObject().value(QStringLiteral("ops")).toString(), QStringLiteral("torn"));
    // Read again, the file holds the two that read and nothing is set aside twice.
    EXPECT_EQ(idsOf(HeldBatchFile(QStringLiteral("couple-1"), paths).load()),
              (std::vector<QUuid>{first.batchId, third.batchId}));
    EXPECT_FALSE(QFileInfo::exists(place + QStringLiteral(".1.rejected")));
}

// The held file is read only when it is this user's own file in its place: a
// link is not followed (whoever owns what it points to) and another user's
// file is not read; either is moved out of the way, and what it points to is
// left alone.
TEST(HeldBatchFile, OnlyThisUsersOwnFileIsReadNeverThroughALink)
{
    struct Case {
        const char *name;
        bool link;
        bool othersFile;
    };
    const Case cases[] = {{"a link to a file of this user", true, false},
                          {"a link to another user's world-readable file", true, true},
                          {"another user's world-readable file", false, true}};
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir dir;
        const AppPaths paths{dir.filePath(QStringLiteral("data")), {}};
        const QString place = paths.heldBatches(QStringLiteral("couple-1")).first();
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
        const AppPaths other{dir.filePath(QStringLiteral("other")), {}};
        ASSERT_TRUE(HeldBatchFile(QStringLiteral("couple-1"), other).keep({batch(1)}, 1).succeeded());
        const QString written = other.heldBatches(QStringLiteral("couple-1")).first();
        ASSERT_TRUE(QDir().mkpath(paths.root));
        ASSERT_TRUE(QFile::rename(written, each.link ? elsewhere : place));
        const QString target = each.link ? elsewhere : place;
        ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                      QFile::ReadOther));
        if (each.othersFile && ::chown(QFile::encodeName(target).constData(), 65534, 65534) != 0) {
            GTEST_SKIP() << "giving a file to another user needs root";
        }
        if (each.link)
            ASSERT_TRUE(QFile::link(elsewhere, place));

        EXPECT_TRUE(HeldBatchFile(QStringLiteral("couple-1"), paths).load().empty());
        EXPECT_FALSE(QFileInfo(place).exists() || QFileInfo(place).isSymLink()) << "left in its place";
        if (each.link) {
            EXPECT_TRUE(QFileInfo(elsewhere).isFile() && !QFileInfo(elsewhere).isSymLink());
        }
    }
}

// Temporary files a crash left beside the board and held files go at the
// next start; the folders of boards are this user's alone, also when an
// earlier version left them open to others.
TEST(HeldBatchFile, LeftoversGoAndTheFoldersAreThisUsersAlone)
{
    QTemporaryDir dir;
    const AppPaths paths{dir.filePath(QStringLiteral("data")), {dir.filePath(QStringLiteral("cache"))}};
    for (const QString &folder : {paths.root, paths.spareRoots.first()}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                      QFile::ExeOther));
    }
    const QString leftover =
        QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString notOurs = QStringLiteral(".notes.tmp");
    for (const QString &folder : {paths.root, paths.spareRoots.first()}) {
        for (const QString &name : {leftover, notOurs}) {
            QFile file(QDir(folder).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    paths.ensureDirectories();
    paths.removeLeftovers();
    for (const QString &folder : {paths.root, paths.spareRoots.first()}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(leftover)));
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(notOurs)));
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << "others may look in";
    }
    EXPECT_EQ(QFileInfo(QDir(paths.root).filePath(QStringLiteral("media"))).permissions() & 0x0077, 0);

    // A folder made for the held file where none was is this user's alone too.
    const AppPaths fresh{dir.filePath(QStringLiteral("new/data")), {}};
    ASSERT_TRUE(HeldBatchFile(QStringLiteral("couple-1"), fresh).keep({batch(1)}, 1).succeeded());
    EXPECT_EQ(QFileInfo(fresh.root).permissions() & 0x0077, 0);
}
