/*
 * Checks the autostart entry a LoginItem writes, using temporary folders so that the real session
 * is left alone. Each item is built from an executable path and an autostart folder;
 * registerItem() writes the entry at entryPath(), and status() is then asked whether that entry
 * enables this very path. A folder that cannot be made surfaces as a LoginItemError.
 */
#include "app/shell/login_item.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// A file that cannot be opened reads as empty, so a missing entry fails the content checks that
// follow.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LoginItem, WritesAnAutostartEntryThatStartsThisInstallation)
{
    QTemporaryDir folder;
    const LoginItem item(QStringLiteral("/home/me/Apps/quillet \"beta\".AppImage"),
                         folder.path() + "/autostart");
    // The autostart folder does not exist yet: that counts as not registered, and registerItem()
    // has to make it.
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    const QByteArray entry = read(item.entryPath());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\n")) << entry.constData();
    // Quoted as desktop entries quote: spaces inside quotes, reserved characters escaped.
    EXPECT_TRUE(entry.contains("\nExec=\"/home/me/Apps/quillet \\\"beta\\\".AppImage\"\n"))
        << entry.constData();
}

TEST(LoginItem, StatusCountsOnlyAnEnabledEntryForThisInstallation)
{
    QTemporaryDir folder;
    const LoginItem here(QStringLiteral("/home/me/quillet"), folder.path());
    const LoginItem moved(QStringLiteral("/home/me/Plimsy"), folder.path());
    moved.registerItem();
    EXPECT_EQ(moved.status(), LoginItem::Status::enabled);
    EXPECT_EQ(here.status(), LoginItem::Status::notRegistered) << "an entry for another path";

    // Appending keeps the entry just written, so only the Hidden line can change the status.
    here.registerItem();
    QFile file(here.entryPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_EQ(here.status(), LoginItem::Status::notRegistered) << "a hidden entry";
}

TEST(LoginItem, AFolderThatCannotBeMadeIsAnError)
{
    QTemporaryDir folder;
    QFile blocker(folder.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    const LoginItem item(QStringLiteral("/home/me/quillet"), folder.path() + "/autostart");
    EXPECT_THROW(item.registerItem(), LoginItemError);
}

} // namespace
