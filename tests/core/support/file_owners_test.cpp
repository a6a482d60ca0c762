#include "core/support/file_owners.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace quillet;

namespace {

struct Keeper {};

} // namespace

// One owner per file in the process: every spelling of a path finds the
// owner alive, whoever asks and from whichever thread; once its users let it
// go, the path gets a new one.
TEST(FileOwnersTest, EverySpellingOfAPathFindsTheOneOwnerAliveFromAnyThread)
{
    QTemporaryDir dir;
    FileOwners<Keeper> owners;
    std::atomic<int> made = 0;
    const auto make = [&] {
        ++made;
        return std::make_shared<Keeper>();
    };
    const QString path = dir.filePath(QStringLiteral("board-1.json"));
    std::shared_ptr<Keeper> owner = owners.ownerOf(path, make);
    const QString spellings[] = {dir.filePath(QStringLiteral("./board-1.json")),
                                 dir.filePath(QStringLiteral("x/../board-1.json")),
                                 dir.path() + QStringLiteral("//board-1.json")};
    for (const QString &spelling : spellings)
        EXPECT_EQ(owners.ownerOf(spelling, make), owner) << spelling.toStdString();
    EXPECT_EQ(made.load(), 1);
    EXPECT_NE(owners.ownerOf(dir.filePath(QStringLiteral("board-2.json")), make), owner);

    // Asked at once from several threads for a path with no owner yet: each
    // may make one, but all get the same.
    const QString fresh = dir.filePath(QStringLiteral("held-1.json"));
    std::vector<std::shared_ptr<Keeper>> found(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&, i] { found[i] = owners.ownerOf(fresh, make); });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(std::set<std::shared_ptr<Keeper>>(found.begin(), found.end()).size(), 1u);

    // Let go by everyone: the next user gets a new owner.
    owner.reset();
    EXPECT_EQ(owners.find(path), nullptr);
    const int madeBefore = made.load();
    EXPECT_NE(owners.ownerOf(path, make), nullptr);
    EXPECT_EQ(made.load(), madeBefore + 1);
}
