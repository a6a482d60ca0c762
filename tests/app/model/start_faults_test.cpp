// What a start meets on disk that is not what the app left there: the start
// completes and connects, and nothing there is lost.
#include "app_device.h"

#include "core/app_folder.h"
#include "support/fifo_rescuer.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString token = QStringLiteral("pl1.couple-1.a.s3cretalpha");

// Reads the entry's type without opening it, since opening a FIFO to read can block until a writer
// comes. lstat doesn't follow a symlink, and a path that is missing gives false.
bool isFifo(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

TEST(StartFaults, FifosInPlaceOfTheSettingsAndTheSnapshotDoNotHoldUpTheStart)
{
    LoopbackRoom room;
    room.addDevice(token);
    ASSERT_TRUE(room.start());
    QNetworkAccessManager network;
    AppDevice device{room, std::make_shared<ManualSleeper>(Date{1800000000}), network, QStringLiteral("a")};
    device.storeToken(token);
    // Both folders have to exist before the launch, because a FIFO can't be made in a missing
    // folder.
    ASSERT_TRUE(QDir().mkpath(device.dir.filePath("config")));
    ASSERT_TRUE(QDir().mkpath(device.dir.filePath("data")));
    const QString settings = device.dir.filePath("config/settings.json");
    // The couple is the one named in the token.
    const QString snapshot = AppPaths{device.dir.filePath("data")}.boardSnapshot(QStringLiteral("couple-1"));
    const FifoRescuer fifos({settings, snapshot}, std::chrono::seconds(5));
    ASSERT_TRUE(fifos.made());

    AppModel &model = device.launch();
    EXPECT_TRUE(device.connected()) << "the start completes";
    // Asked apart from the connection: a start held up for a while could still connect in the end.
    EXPECT_FALSE(fifos.rescued()) << "the start waited on a FIFO";
    EXPECT_TRUE(isFifo(settings + ".rejected"));
    EXPECT_TRUE(isFifo(snapshot + ".rejected"));
    ASSERT_TRUE(model.boardStore());
    // The board is written in the background, so looking sooner could miss the new file.
    model.boardStore()->waitForWrites();
    // isFile() is false for a FIFO, so this needs a regular file at the old path.
    EXPECT_TRUE(QFileInfo(snapshot).isFile()) << "the board is saved again in its place";
    EXPECT_TRUE(QFileInfo(settings).isFile());
}

} // namespace
