#include "app/shell/defaults_access.h"
#include "app/shell/login_item.h"

#include "support/log_capture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LoginItem, OfferedOnceAndARemovedEntryStaysRemoved)
{
    QTemporaryDir folder;
    MemoryDefaults defaults;
    const LoginItem item(QStringLiteral("/home/me/Apps/quillet \"beta\".AppImage"),
                         folder.path() + "/autostart");
    test::LogCapture log;

    LoginItem::offerOnce(defaults, item);
    EXPECT_EQ(defaults.boolValue("didOfferLaunchAtLogin"), true);
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    const QByteArray entry = read(item.entryPath());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nExec=\"/home/me/Apps/quillet \\\"beta\\\".AppImage\"\n"))
        << entry.constData();
    EXPECT_TRUE(log.contains("registered to open at login"));

    // The person removes the entry; later launches leave it removed.
    QFile::remove(item.entryPath());
    LoginItem::offerOnce(defaults, item);
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_FALSE(QFile::exists(item.entryPath()));
}

TEST(LoginItem, AnEnabledEntryIsNotWrittenAgain)
{
    QTemporaryDir folder;
    MemoryDefaults defaults;
    const LoginItem item(QStringLiteral("/opt/x/quillet"), folder.path());
    item.registerItem();
    QFile::setPermissions(item.entryPath(), QFile::ReadOwner); // a rewrite would now fail
    test::LogCapture log;
    LoginItem::offerOnce(defaults, item);
    EXPECT_EQ(defaults.boolValue("didOfferLaunchAtLogin"), true);
    EXPECT_FALSE(log.contains("register"));
}

TEST(LoginItem, StatusCountsOnlyAnEnabledEntryForThisInstallation)
{
    QTemporaryDir folder;
    const LoginItem here(QStringLiteral("/home/me/quillet"), folder.path());
    const LoginItem moved(QStringLiteral("/home/me/Plimsy"), folder.path());
    EXPECT_EQ(here.status(), LoginItem::Status::notRegistered);
    moved.registerItem();
    EXPECT_EQ(moved.status(), LoginItem::Status::enabled);
    EXPECT_EQ(here.status(), LoginItem::Status::notRegistered) << "an entry for another path";

    here.registerItem();
    QFile file(here.entryPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_EQ(here.status(), LoginItem::Status::notRegistered) << "a hidden entry";
}

TEST(LoginItem, AFailedRegistrationIsLoggedAndNotRetried)
{
    QTemporaryDir folder;
    QFile blocker(folder.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    MemoryDefaults defaults;
    const LoginItem item(QStringLiteral("/home/me/quillet"), folder.path() + "/autostart");
    test::LogCapture log;
    LoginItem::offerOnce(defaults, item);
    EXPECT_TRUE(log.contains("could not register for login: ")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(defaults.boolValue("didOfferLaunchAtLogin"), true);
}

} // namespace
