// The application's local stores: settings, the board snapshot, the keyring
// items on the session's real Secret Service, the device id, the folders and
// the starter board.
#include "app/support/app_paths.h"
#include "app/support/board_store.h"
#include "app/support/device_identity.h"
#include "app/support/keychain_store.h"
#include "app/support/local_board.h"
#include "app/support/secret_service_keychain.h"
#include "app/support/user_defaults.h"

#include "core/logic/board_logic.h"
#include "core/model/wire.h"
#include "core/outbox/durable_file.h"
#include "support/fifo_rescuer.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillet;
using namespace quillet::test;

TEST(UserDefaultsTest, KeepsTypesAcrossAReload)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config/app/settings.json");
    {
        // The folders config/app do not exist yet; the first write has to make them. The scope
        // ends this object before the file is read again.
        UserDefaults defaults(path);
        defaults.setBool("flag", false);
        defaults.setString("text", "true");
        defaults.setMap("map", QJsonObject{{"asset", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"}});
        defaults.setNumber("count", 3);
        defaults.setString("gone", "x");
        defaults.remove("gone");
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
    UserDefaults reread(path);
    EXPECT_EQ(reread.boolValue("flag"), false);
    EXPECT_EQ(reread.string("text"), QStringLiteral("true"));
    EXPECT_EQ(reread.boolValue("text"), std::nullopt); // a text is not a Boolean
    EXPECT_EQ(reread.map("map")->value("asset").toString(),
              QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    EXPECT_EQ(reread.number("count"), 3.0);
    EXPECT_FALSE(reread.contains("gone"));
    // Hidden files are listed too, so a temporary file left beside the settings would show up
    // here.
    EXPECT_EQ(QDir(dir.filePath("config/app")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"settings.json"});

    // Text that is not JSON gives empty settings; the constructor does not fail on it.
    QFile::remove(path);
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{not json");
    broken.close();
    EXPECT_FALSE(UserDefaults(path).contains("flag"));
}

namespace {

// A file that cannot be opened reads as empty, so a missing copy shows as a mismatch with the
// expected bytes.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates first, so the tail of a longer earlier file cannot remain. A failed ASSERT leaves only
// this function, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// lstat looks at the path itself and opens nothing, since opening a FIFO to read it would wait for
// a writer.
bool isFifo(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

constexpr auto patience = std::chrono::seconds(5);

} // namespace

// Each case puts something unusable at the settings path while settings.json.rejected is already
// taken, so the set-aside copy has to go to settings.json.1.rejected. Asking for the device id
// then writes a new file, and the earlier copy, the new copy and the new settings are each
// checked.
TEST(UserDefaultsTest, SettingsThatDoNotReadAreKeptAsideNeverWrittenOver)
{
    // Holds a whole device id, so finding none afterwards shows that nothing was salvaged from a
    // cut or junk-trailed file.
    const QByteArray stored = R"({"deviceId":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","sharesMusic":true})";
    struct Case {
        const char *name;
        std::function<void(const QString &path)> put;
        QByteArray keptBytes; // what the set-aside copy holds (for files)
    };
    // The first cut keeps 40 bytes: 13 up to the quote that opens the id, then 27 of its 36
    // characters, so the string never closes. The large file is a single byte over the limit.
    const Case cases[] = {
        {"cutShort", [&](const QString &path) { writeFile(path, stored.left(40)); }, stored.left(40)},
        {"trailingJunk", [&](const QString &path) { writeFile(path, stored + "\x01garbage"); },
         stored + "\x01garbage"},
        {"notAnObject", [](const QString &path) { writeFile(path, "[1, 2]"); }, "[1, 2]"},
        {"farTooLarge",
         [](const QString &path) { writeFile(path, QByteArray(UserDefaults::maxFileBytes + 1, ' ')); },
         QByteArray(UserDefaults::maxFileBytes + 1, ' ')},
        {"aFolder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        // A copy kept from an earlier start is never replaced.
        writeFile(path + ".rejected", "an earlier copy");
        c.put(path);
        test::LogCapture log;
        {
            // The constructor itself reads the file and moves it aside, so the log and the missing
            // id can be checked before anything is written.
            UserDefaults defaults(path);
            EXPECT_FALSE(defaults.contains(DefaultsKey::deviceId));
            EXPECT_TRUE(log.contains("settings file did not read")) << log.lines().join('\n').toStdString();
            EXPECT_TRUE(log.contains("kept it as settings.json.1.rejected"));
            DeviceIdentity::id(defaults); // writes a new settings file
            EXPECT_TRUE(defaults.lastWriteSucceeded());
        }
        EXPECT_EQ(contentOf(path + ".rejected"), "an earlier copy");
        // Only the folder case has no bytes to compare; there the kept copy must still be a
        // folder.
        if (!c.keptBytes.isEmpty())
            EXPECT_EQ(contentOf(path + ".1.rejected"), c.keptBytes);
        else
            EXPECT_TRUE(QFileInfo(path + ".1.rejected").isDir());
        EXPECT_TRUE(UserDefaults(path).string(DefaultsKey::deviceId).has_value()) << "the new file reads";
    }

    // A link to a good settings file (kept with the person's other dotfiles) reads.
    QTemporaryDir dir;
    writeFile(dir.filePath("elsewhere.json"), stored);
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere.json"), dir.filePath("settings.json")));
    // Settings are read through a link, where BoardStore refuses one. The id comes back and
    // nothing is set aside.
    EXPECT_EQ(UserDefaults(dir.filePath("settings.json")).string(DefaultsKey::deviceId),
              QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    EXPECT_FALSE(QFile::exists(dir.filePath("settings.json.rejected")));
}

// Opening a FIFO to read it blocks until someone opens it for writing, which would hang the
// constructor. It is moved aside unread, and the next write makes a regular file in the freed
// place.
TEST(UserDefaultsTest, AFifoInPlaceOfTheSettingsNeverHoldsUpTheStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    const test::FifoRescuer fifo({path}, patience);
    ASSERT_TRUE(fifo.made());
    UserDefaults defaults(path);
    EXPECT_FALSE(fifo.rescued()) << "reading the settings waited on the FIFO";
    EXPECT_TRUE(isFifo(path + ".rejected")) << "set aside as it is";
    defaults.setBool(DefaultsKey::sharesMusic, true);
    EXPECT_TRUE(defaults.lastWriteSucceeded());
    EXPECT_TRUE(QFileInfo(path).isFile());
}

// Two rounds on one path: first a FIFO, which takes the .rejected name, then a folder, which
// therefore goes to .1.rejected. Each time loadNow() must answer nullopt and leave the path free.
TEST(BoardStoreTest, AnythingButARegularFileIsNoSnapshotAndIsSetAside)
{
    QTemporaryDir dir;
    const BoardStore store("couple-1", AppPaths{dir.filePath("Plimsy")});
    store.paths().ensureDirectories();
    {
        const test::FifoRescuer fifo({store.filePath()}, patience);
        ASSERT_TRUE(fifo.made());
        test::LogCapture log;
        EXPECT_EQ(store.loadNow(), std::nullopt);
        EXPECT_FALSE(fifo.rescued()) << "reading the snapshot waited on the FIFO";
        EXPECT_TRUE(isFifo(store.filePath() + ".rejected"));
        EXPECT_TRUE(log.contains(
            "the board snapshot is not a regular file; kept it as board-couple-1.json.rejected"));
    }
    // A folder in its place goes aside too, and a save then lands.
    ASSERT_TRUE(QDir().mkpath(store.filePath()));
    EXPECT_EQ(store.loadNow(), std::nullopt);
    EXPECT_TRUE(QFileInfo(store.filePath() + ".1.rejected").isDir());
    const Board board = LocalBoard::starter(Date{1800000000});
    store.save(board);
    // loadNow() waits for the save asked just before it, so no waitForWrites() is needed in
    // between.
    EXPECT_EQ(store.loadNow(), board);
}

// The board file is read only when it is this user's own regular file in
// its place: a link is not followed (whoever owns what it points to) and
// another user's file is not read, or a board put there would be shown and
// copied into this user's own board file by the next save. Either is set
// aside, as it is, and what a link points to is left alone.
TEST(BoardStoreTest, OnlyThisUsersOwnFileIsReadNeverThroughALink)
{
    struct Case {
        const char *name;
        bool link;
        bool othersFile;
    };
    const Case cases[] = {{"a link to a board file of this user", true, false},
                          {"a link to another user's world-readable board", true, true},
                          {"another user's world-readable board", false, true}};
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir dir;
        const BoardStore store("couple-1", AppPaths{dir.filePath("Plimsy")});
        store.paths().ensureDirectories();
        const Board planted = LocalBoard::starter(Date{1800000000});
        // The planted board is written by a real store under another root, so it would decode.
        // Only its place or its owner can be the reason load() refuses it.
        const BoardStore elsewhereStore("couple-9", AppPaths{dir.filePath("elsewhere")});
        elsewhereStore.save(planted);
        elsewhereStore.waitForWrites();
        const QString elsewhere = elsewhereStore.filePath();
        const auto bytesOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray plantedBytes = bytesOf(elsewhere);
        // The file whose mode and owner are changed: what the link will point to, or the board
        // moved into the store's own place.
        const QString target = each.link ? elsewhere : store.filePath();
        if (!each.link) {
            ASSERT_TRUE(QFile::rename(elsewhere, target));
        }
        // Readable by everyone, so a refusal comes from the check on the file and not from an open
        // that was denied.
        ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                      QFile::ReadOther));
        // The case that needs no chown comes first, so it has run by the time a user without the
        // right to give files away gets here. The skip ends the whole test, not just this case.
        if (each.othersFile && ::chown(QFile::encodeName(target).constData(), 65534, 65534) != 0)
            GTEST_SKIP() << "giving a file to another user needs root";
        if (each.link) {
            ASSERT_TRUE(QFile::link(elsewhere, store.filePath()));
        }

        LogCapture log;
        const auto loaded = runTask([&](CancellationToken) { return store.load(); }).resultNow();
        EXPECT_EQ(loaded, std::nullopt) << "a board not this user's own was shown";
        // exists() follows a link and is false for a dangling one, so isSymLink() is asked as
        // well: the path itself has to be free.
        EXPECT_FALSE(QFileInfo(store.filePath()).exists() || QFileInfo(store.filePath()).isSymLink())
            << "left in its place";
        const QFileInfo aside(store.filePath() + ".rejected");
        EXPECT_TRUE(each.link ? aside.isSymLink() : aside.isFile()) << "not set aside as it is";
        EXPECT_TRUE(
            log.contains(QStringLiteral("the board snapshot is %1; kept it as board-couple-1.json.rejected")
                             .arg(each.link ? "not a regular file" : "another user's file")));

        // The next save puts this user's own file there; what the link
        // pointed to is left as it was.
        Board mine = planted;
        mine.background = BackgroundID::sky;
        store.save(mine);
        store.waitForWrites();
        // isFile() is also true through a link, so only the two checks together show that the save
        // made a file of its own here.
        EXPECT_TRUE(QFileInfo(store.filePath()).isFile() && !QFileInfo(store.filePath()).isSymLink());
        EXPECT_EQ(store.loadNow(), mine);
        if (each.link) {
            EXPECT_EQ(bytesOf(elsewhere), plantedBytes);
        }
    }
}

// Reading the board file never holds up the event loop, even while a save
// of the file is still being synced: the read waits for that save on the
// writer's worker, and for any save asked meanwhile, so it sees the last.
TEST(BoardStoreTest, ALoadWaitsForTheSavesOffTheEventLoopAndSeesTheLast)
{
    QTemporaryDir dir;
    const BoardStore store("couple-1", AppPaths{dir.filePath("Plimsy")});
    const Board first = LocalBoard::starter(Date{1800000000});
    Board last = first;
    last.background = BackgroundID::sky;

    // The hook runs on the writer's worker while the test runs on its own thread. The two flags
    // pass word between them and are read and set under this mutex.
    std::mutex mutex;
    std::condition_variable released;
    bool reached = false;
    bool letGo = false;
    // Holds the first save at the step named below until letGo is set. The flag stays set from
    // then on, so the second save passes the same step without stopping.
    DurableFile::setStepHook([&](const QString &role, DurableFile::Step step) {
        if (DurableFile::stepName(role, step) != QLatin1String("board:temporary-synced"))
            return;
        std::unique_lock lock(mutex);
        reached = true;
        // Bounded, so a load that blocks the test's thread fails instead of hanging.
        released.wait_for(lock, std::chrono::seconds(20), [&] { return letGo; });
    });
    const auto release = [&] {
        std::lock_guard lock(mutex);
        letGo = true;
        released.notify_all();
    };
    // Cleans up on every way out, a failed ASSERT included: let the worker go, wait for its
    // writes, then take the hook away. The hook refers to this test's locals and must not outlive
    // them; being declared after them, this object is destroyed before them.
    struct Unhook {
        std::function<void()> release;
        const BoardStore &store;
        ~Unhook()
        {
            release();
            store.waitForWrites();
            DurableFile::setStepHook({});
        }
    } unhook{release, store};
    store.save(first);
    // Once this returns the worker is standing in the hook, so the load below is sure to begin
    // while a save is unfinished.
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(mutex);
        return reached;
    }));
    auto loading = spawn([&](CancellationToken) { return store.load(); });
    store.save(last); // asked while the first is still on its way
    bool turned = false;
    // A zero timer fires on the next turn of the event loop, so it shows that the loop still turns
    // with a load waiting.
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(runUntil([&] { return turned; })) << "the event loop was held up";
    // Had load() blocked this thread, the hook would have given up after 20 seconds, the write
    // would have landed and the load would already be finished here.
    EXPECT_FALSE(loading.isFinished()) << "read before the save on its way was on disk";
    release();
    ASSERT_TRUE(runUntil([&] { return loading.isFinished(); }));
    store.waitForWrites();
    EXPECT_EQ(loading.resultNow(), last);
}

TEST(BoardStoreTest, WritesWholeSnapshotsAndKeepsTheOldOneOnFailure)
{
    QTemporaryDir dir;
    const BoardStore store("couple-1", AppPaths{dir.filePath("Plimsy")});
    EXPECT_EQ(store.loadNow(), std::nullopt);

    const Board first = LocalBoard::starter(Date{1800000000});
    store.save(first);
    store.waitForWrites();
    EXPECT_TRUE(store.lastWriteSucceeded());
    Board second = first;
    second.background = BackgroundID::sky;
    second.tombstones.insert(QUuid::createUuid(), Date{1800000001});
    store.save(second);
    // Tombstones are not part of the snapshot: the board saved with one comes back equal to the
    // same board without it.
    Board withoutTombstones = second;
    withoutTombstones.tombstones.clear();
    EXPECT_EQ(store.loadNow(), withoutTombstones);
    // One name in the folder, hidden files included, shows that a finished write leaves no
    // temporary file.
    EXPECT_EQ(QDir(dir.filePath("Plimsy")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"board-couple-1.json"});

    Board unencodable = first;
    // JSON has no way to write NaN, so this board cannot be encoded. The save must fail before it
    // touches the file, and the snapshot of the second board has to remain readable.
    unencodable.items[0].center = {std::nan(""), 0};
    store.save(unencodable);
    store.waitForWrites();
    EXPECT_FALSE(store.lastWriteSucceeded());
    EXPECT_EQ(store.loadNow(), withoutTombstones);
    // The failed write leaves nothing beside the good file either.
    EXPECT_EQ(QDir(dir.filePath("Plimsy")).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Two couples side by side; a file that does not decode is no snapshot.
    const BoardStore otherCouple("couple-2", store.paths());
    otherCouple.save(first);
    EXPECT_EQ(otherCouple.loadNow(), first);
    QFile garbage(otherCouple.filePath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Good JSON, but an array where a board is wanted, so it parses and is then turned down in
    // decoding.
    garbage.write("[]");
    garbage.close();
    EXPECT_EQ(otherCouple.loadNow(), std::nullopt);
    EXPECT_EQ(store.loadNow(), withoutTombstones);
}

// A couple's store is made again whenever its session is adopted again,
// while a save of the one before may still be on its way.
TEST(BoardStoreTest, StoresMadeAgainForOneFileLandTheLaterSaveLast)
{
    QTemporaryDir dir;
    const AppPaths paths{dir.filePath("Plimsy")};
    const Board small = LocalBoard::starter(Date{1800000000});
    // Large enough that encoding and writing it takes far longer than the small one.
    Board large = small;
    // Goes round the starter's three items, copies 0, 1, 2, 3 taking items 0, 1, 2, 0, for 20003
    // items in all. Each copy gets a new id, so no two items share one.
    for (int copy = 0; copy < 20000; ++copy) {
        BoardItem item = small.items[copy % small.items.size()];
        item.id = QUuid::createUuid();
        large.items.push_back(std::move(item));
    }
    Board later = small;
    later.background = BackgroundID::sky;

    const BoardStore before("couple-1", paths);
    before.save(large);
    // This store object has asked for no save itself, so its wait must go by the file and not by
    // which store did the writing.
    EXPECT_EQ(BoardStore("couple-1", paths).loadNow(), large)
        << "a new store read before the old one's write";
    // The small board is asked of one store and the later one of another. If each store wrote on
    // its own, the small one could land last and undo the later save.
    before.save(small);
    const BoardStore again("couple-1", paths);
    again.save(later);
    before.waitForWrites();
    again.waitForWrites();
    EXPECT_EQ(BoardStore("couple-1", paths).loadNow(), later);
}

// Both saves go through one store, because the second message belongs to a success that follows a
// failure. The log is captured before the first save, as its line may come before waitForWrites()
// returns.
TEST(BoardStoreTest, AFailedWriteIsLogged)
{
    QTemporaryDir dir;
    const BoardStore store("couple-1", AppPaths{dir.filePath("Plimsy")});
    Board unencodable = LocalBoard::starter(Date{1800000000});
    unencodable.items[0].center = {std::nan(""), 0};
    test::LogCapture log;
    store.save(unencodable);
    store.waitForWrites();
    EXPECT_TRUE(log.contains("the board snapshot could not be written"));
    store.save(LocalBoard::starter(Date{1800000000}));
    store.waitForWrites();
    EXPECT_TRUE(log.contains("the board snapshot is written again"));
}

// An id given in upper case still names its file in lower case and without braces, so the two
// spellings lead to one file. The flag chooses png over jpg.
TEST(AppPathsTest, NamesItsFiles)
{
    const AppPaths paths{"/data/Plimsy"};
    const QUuid id = QUuid::fromString(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    EXPECT_EQ(paths.boardSnapshot("c-1"), QStringLiteral("/data/Plimsy/board-c-1.json"));
    EXPECT_EQ(paths.media(id, false),
              QStringLiteral("/data/Plimsy/media/1b4e28ba-2fa1-11d2-883f-0016d3cca427.jpg"));
    EXPECT_EQ(paths.media(id, true),
              QStringLiteral("/data/Plimsy/media/1b4e28ba-2fa1-11d2-883f-0016d3cca427.png"));
    EXPECT_EQ(paths.outbox("c-1"), QStringLiteral("/data/Plimsy/outbox/c-1"));
    EXPECT_TRUE(AppPaths::standard().root.endsWith(QStringLiteral("/Plimsy")));
}

TEST(DeviceIdentityTest, KeepsThirtySixCharactersAndReplacesTheRest)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        std::optional<QString> stored;
        bool kept;
    };
    const QString upper = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    // The last case is 34 characters and then a carriage return and a line feed, 36 in all. Its
    // length is right, so it is replaced for what it contains. The cases of 35 and 37 fall just
    // either side of the length that is kept.
    const Case cases[] = {{"none", std::nullopt, false},
                          {"uppercase uuid", upper, true},
                          {"35 characters", upper.left(35), false},
                          {"37 characters", upper + "0", false},
                          {"a header break", upper.left(34) + "\r\n", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A settings file for each case, so an id stored by one cannot reach the next.
        UserDefaults defaults(dir.filePath(QString::fromUtf8(c.name) + ".json"));
        if (c.stored)
            defaults.setString(DefaultsKey::deviceId, *c.stored);
        const QString id = DeviceIdentity::id(defaults);
        EXPECT_EQ(id.size(), 36);
        if (c.kept) {
            EXPECT_EQ(id, *c.stored);
        } else {
            // A newly made id is in lower case, while a kept one stays exactly as it was stored,
            // upper case included.
            EXPECT_EQ(id, id.toLower());
            EXPECT_NE(id, c.stored.value_or(QString()));
        }
        // Asking again gives the same id, because the first call wrote it into the settings.
        EXPECT_EQ(DeviceIdentity::id(defaults), id);
    }
}

TEST(LocalBoardTest, StarterBoardIsAPureFunctionOfTheTime)
{
    const Date now{1800000000.0005}; // half a millisecond: rounds away from zero
    const Board board = LocalBoard::starter(now);
    EXPECT_EQ(board, LocalBoard::starter(now));
    EXPECT_EQ(board.background, BackgroundID::oat);
    EXPECT_EQ(board.threadTiedAt, std::nullopt);
    EXPECT_TRUE(board.tombstones.isEmpty());
    // The board's own times are rounded to whole milliseconds, so .0005 becomes .001 here and in
    // createdAt below.
    EXPECT_EQ(board.updatedAt, Date{1800000000.001});
    ASSERT_EQ(board.items.size(), 3u);
    EXPECT_EQ(board.items[0].id, LocalBoard::slotA);
    EXPECT_EQ(board.items[0].payload.nowPlayingSlot()->slot, PartnerID::a);
    EXPECT_EQ(board.items[1].payload.nowPlayingSlot()->slot, PartnerID::b);
    EXPECT_EQ(board.items[1].author, PartnerID::b);
    EXPECT_EQ(board.items[1].center, QPointF(1390, 250));
    const BoardItem &countdown = board.items[2];
    EXPECT_EQ(countdown.id.toString(QUuid::WithoutBraces),
              QStringLiteral("5747434b-0000-4000-8000-0000000000cd"));
    // The tilt is worked out from the id, and the id is fixed, so it is the same on every run. A
    // random tilt would break the equality of two starter boards checked above.
    EXPECT_EQ(countdown.rotationDegrees, BoardLogic::seededTilt(countdown.id));
    EXPECT_EQ(countdown.z, 1);
    EXPECT_EQ(countdown.createdAt, Date{1800000000.001});
    EXPECT_EQ(countdown.payload.countdown()->label, QStringLiteral("until we meet again"));
    // Two weeks, 14 * 24 * 3600 = 1,209,600 seconds, counted from the time passed in and not from
    // the rounded createdAt.
    EXPECT_EQ(countdown.payload.countdown()->targetDate, now.addingSeconds(14 * 24 * 3600));

    // A second argument takes the place of the two-week target and is used as given, even when it
    // is long past.
    const Date past{1000};
    EXPECT_EQ(LocalBoard::starter(now, past).items[2].payload.countdown()->targetDate, past);
    // Made at a whole millisecond, the board survives its own wire form unchanged.
    const Board whole = LocalBoard::starter(Date{1800000000});
    EXPECT_EQ(Wire::decode<Board>(Wire::encode(whole)), whole);
}

namespace {

// These tests write to a real keyring, so each takes a service name made from a fresh UUID and
// removes its items at the end. That keeps them apart from one another and from what the keyring
// already holds.
class KeychainStoreTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Both items are removed whichever of them the test wrote. TearDown runs after a failed
        // assertion too, so a failing test also clears up.
        runTask([access = access](CancellationToken) -> QCoro::Task<> {
            co_await access->remove(KeychainStore::tokenAccount);
            co_await access->remove(KeychainStore::linkAccount);
        });
    }

    // Runs the body to its end and hands back what it returned. resultNow() throws if the task
    // failed, so an unexpected keyring error fails the test.
    template <class F> auto run(F &&body) { return runTask(std::forward<F>(body)).resultNow(); }

    // Members are initialised in the order they are declared: the keyring access needs this name,
    // and the store needs the access. Reordering them would hand on something not yet made.
    const QString service =
        QStringLiteral("com.hallowby.plimsy.test-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    std::shared_ptr<SecretServiceKeychain> access = std::make_shared<SecretServiceKeychain>(service);
    KeychainStore store{access};
};

} // namespace

TEST_F(KeychainStoreTest, TokenItemOnTheSecretService)
{
    using Result = KeychainStore::ReadResult;
    EXPECT_EQ(run([&](CancellationToken) { return store.readToken(); }), Result{Result::Empty{}});

    // The two spaces in front and the newline behind do not come back: the token read is the bare
    // text.
    run([&](CancellationToken) { return store.saveToken(QStringLiteral("  pl1.c.a.first\n")); });
    EXPECT_EQ(run([&](CancellationToken) { return store.readToken(); }),
              Result{Result::Found{QStringLiteral("pl1.c.a.first")}});
    // Saving over a token replaces it; the next read gives the second one.
    run([&](CancellationToken) { return store.saveToken(QStringLiteral("pl1.c.a.second")); });
    EXPECT_EQ(run([&](CancellationToken) { return store.readToken(); }),
              Result{Result::Found{QStringLiteral("pl1.c.a.second")}});

    // Goes to the keyring directly, past the store's own saving. The bytes 0xff and 0xfe never
    // occur in UTF-8, so the item is there but cannot be read as text, and that has to come back
    // as a failure and not as an empty keyring.
    EXPECT_EQ(run([&](CancellationToken) {
                  return access->write(KeychainStore::tokenAccount, QByteArray("\xff\xfe token", 8));
              }),
              0);
    EXPECT_EQ(run([&](CancellationToken) { return store.readToken(); }),
              Result{Result::Failed{KeychainStore::decodeFailure}});

    run([&](CancellationToken) { return store.remove(KeychainStore::tokenAccount); });
    EXPECT_EQ(run([&](CancellationToken) { return store.readToken(); }), Result{Result::Empty{}});
}

TEST_F(KeychainStoreTest, BoardLinkItem)
{
    const KeychainStore::BoardLink link{"couple-1", "inv-1", "https://example.org/for/x?i=inv-1"};
    EXPECT_EQ(run([&](CancellationToken) { return store.link(); }), std::nullopt);
    run([&](CancellationToken) { return store.saveLink(link); });
    EXPECT_EQ(run([&](CancellationToken) { return store.link(); }), link);
    // A link missing a key reads as none and stays in place.
    run([&](CancellationToken) {
        return access->write(KeychainStore::linkAccount, QByteArray(R"({"coupleId":"c","url":"u"})"));
    });
    // readToken() tells a damaged item from a missing one; link() answers nullopt for both.
    EXPECT_EQ(run([&](CancellationToken) { return store.link(); }), std::nullopt);
}

namespace {

// The real keyring behind a door: while it is shut, each job on the token
// waits there (as one sitting on an unlock prompt does) until it is let through.
class DoorKeychain final : public KeychainAccess {
public:
    // Stands between a KeychainStore and the real keyring, so a test decides when each write or
    // removal gets through.
    explicit DoorKeychain(std::shared_ptr<KeychainAccess> inner) : m_inner(std::move(inner)) {}
    // Reads are not held, whether the door is shut or not.
    QCoro::Task<ItemRead> read(QString account) override { return m_inner->read(std::move(account)); }
    // The inner write starts only once the door lets this job go, so the order of waking is the
    // order in which the keyring is reached. The account and data are taken by value and so live
    // in the coroutine while it waits.
    QCoro::Task<int> write(QString account, QByteArray data) override
    {
        co_await waitAtTheDoor(account);
        auto writing = m_inner->write(account, data);
        const int status = co_await writing;
        co_return status;
    }
    QCoro::Task<> remove(QString account) override
    {
        co_await waitAtTheDoor(account);
        auto removing = m_inner->remove(account);
        co_await removing;
    }

    // Opening the door lets later jobs straight through but wakes none that already wait; each of
    // those needs its own entry fired.
    bool shut = true;
    std::vector<std::shared_ptr<detail::Wakeup>> waiting; // in the order the jobs came

private:
    QCoro::Task<> waitAtTheDoor(QString account)
    {
        if (!shut || account != KeychainStore::tokenAccount)
            co_return;
        // Each job has a wakeup of its own, so the test can let them go in any order. It is listed
        // before the job suspends, which lets the test count who has arrived.
        auto door = detail::Wakeup::create();
        waiting.push_back(door);
        co_await door->wait();
    }

    std::shared_ptr<KeychainAccess> m_inner;
};

} // namespace

// The token's last store or removal asked for wins, whichever the keyring
// takes last: a leave's removal over a store that sat on a locked keyring, and
// a new store over a removal still on its way.
TEST_F(KeychainStoreTest, TheLastWishForTheTokenWinsHoweverLateTheKeyringTakesTheOthers)
{
    using Result = KeychainStore::ReadResult;
    const QString token = QStringLiteral("pl1.c.a.token");
    struct Case {
        const char *name;
        bool storeFirst; // the store is asked for before the removal
        Result expected;
    };
    const Case cases[] = {
        {"a removal asked after a store that lands last", true, Result{Result::Empty{}}},
        {"a store asked after a removal that lands last", false, Result{Result::Found{token}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without a token. It goes to the keyring directly, so no door holds it.
        run([&](CancellationToken) { return access->remove(KeychainStore::tokenAccount); });
        auto door = std::make_shared<DoorKeychain>(access);
        const KeychainStore doored(door);
        const auto saving = [&] { return spawn([&](CancellationToken) { return doored.saveToken(token); }); };
        const auto removing = [&] {
            return spawn([&](CancellationToken) { return doored.remove(KeychainStore::tokenAccount); });
        };
        TaskHandle<> first = c.storeFirst ? saving() : removing();
        // Waiting for each job to arrive before asking for the next fixes their places: entry 0 is
        // the first wish and entry 1 the second.
        ASSERT_TRUE(runUntil([&] { return door->waiting.size() == 1; }));
        TaskHandle<> second = c.storeFirst ? removing() : saving();
        ASSERT_TRUE(runUntil([&] { return door->waiting.size() == 2; }));

        // The keyring takes the later job first, then the earlier one.
        door->shut = false;
        door->waiting[1]->fire();
        ASSERT_TRUE(runUntil([&] { return second.isFinished(); }));
        // Now the overtaken job reaches the keyring last. In the first case it writes the token
        // just after the removal, and in the second it removes the token just stored. Left at
        // that, the keyring would hold the older wish, so the store has to put the later one back
        // before this first task ends.
        door->waiting[0]->fire();
        ASSERT_TRUE(runUntil([&] { return first.isFinished(); }));
        // Being overruled by a later wish is not a failure, so the earlier call ends normally.
        EXPECT_NO_THROW(first.resultNow());
        // Read through the fixture's own store, so the answer comes from the keyring and not from
        // anything the other store remembers.
        EXPECT_EQ(run([&](CancellationToken) { return store.readToken(); }), c.expected);
    }
}

namespace {

// A keyring that takes nothing, as a locked Secret Service answers a write.
class RefusingKeychain final : public KeychainAccess {
public:
    QCoro::Task<ItemRead> read(QString) override { co_return ItemRead{ItemRead::Missing{}}; }
    // Not 0, which is the status of a write that landed, so the store has to treat the secret as
    // not kept.
    QCoro::Task<int> write(QString, QByteArray) override { co_return 7; }
    QCoro::Task<> remove(QString) override { co_return; }
};

} // namespace

TEST(KeychainErrorTest, ReportsANotStoredSecret)
{
    const KeychainStore refusing(std::make_shared<RefusingKeychain>());
    const auto saving =
        runTask([&](CancellationToken) { return refusing.saveToken(QStringLiteral("pl1.c.a.s")); });
    // The task ends even though the save failed. The error waits inside it and is thrown when
    // resultNow() asks for the result.
    ASSERT_TRUE(saving.isFinished());
    EXPECT_THROW(saving.resultNow(), KeychainStore::KeychainError);
    // Saving the link drops the failure.
    EXPECT_NO_THROW(runTask([&](CancellationToken) {
                        return refusing.saveLink({"c", "i", "u"});
                    }).resultNow());

    const KeychainStore::KeychainError error(7);
    EXPECT_EQ(error.description(), QStringLiteral("Keychain error 7: keyring unavailable"));
    EXPECT_EQ(error.status(), 7);
}
