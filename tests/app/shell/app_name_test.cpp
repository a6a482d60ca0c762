/*
 * Checks how a program file under its former name renames itself, starts again from the new path
 * and carries its login item over. Install supplies a temporary folder and an environment whose
 * effects are recorded instead of performed. The work is split over two runs:
 * moveToCurrentNameIfNeeded renames, notes the login state in the settings, launches a waiter and
 * exits, and finishRenameIfNeeded later reads that note and registers the new path. Tests play
 * both runs by calling the two functions on the same Install. The last test runs the waiter script
 * with real processes.
 */
#include "app/shell/app_name.h"
#include "app/support/user_defaults.h"

#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// A temporary folder holding an installed file, with every effect of the move recorded.
struct Install {
    QTemporaryDir folder;
    // Kept apart from the program folder, so making that folder read-only leaves the settings
    // writable.
    QTemporaryDir settings;
    UserDefaults defaults{settings.filePath("settings.json")};
    QStringList loginItems; // paths with an enabled entry
    QStringList registered; // registrations made
    QList<QStringList> launches;
    bool launchWorks = true;
    // Stays empty until exitNow is called, so a test can tell "did not exit" from "exited with 0".
    std::optional<int> exitStatus;

    QString path(const QString &name) const { return folder.path() + '/' + name; }

    void create(const QString &name)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }

    // The callbacks and the defaults pointer refer to this object, so it must outlive the
    // environment. The name only forms a path; the file need not exist.
    AppName::Environment environment(const QString &name)
    {
        AppName::Environment e;
        e.installPath = path(name);
        e.defaults = &defaults;
        e.isLoginItem = [this](const QString &p) { return loginItems.contains(p); };
        // Writes to both lists: registered counts the calls made, while loginItems is the state
        // that isLoginItem sees afterwards.
        e.registerLoginItem = [this](const QString &p, QString *) {
            registered.append(p);
            loginItems.append(p);
            return true;
        };
        // Records the attempt even when it is set to fail, and fills in the error only then.
        e.launch = [this](const QString &program, const QStringList &arguments, QString *error) {
            launches.append(QStringList{program} + arguments);
            if (!launchWorks)
                *error = QStringLiteral("no shell");
            return launchWorks;
        };
        e.processId = 4242;
        // Unlike a real exit this returns, so whatever follows the call in the tested code still
        // runs.
        e.exitNow = [this](int status) { exitStatus = status; };
        return e;
    }
};

// The former name must match whole and in its exact case, alone or before an extension:
// "Plimsy.AppImage" keeps its ending, while "PlimsyBeta" and "plimsy" give no new name.
TEST(AppName, RenamesOnlyTheFormerName)
{
    EXPECT_EQ(AppName::renamed("Plimsy"), QString("quillet"));
    EXPECT_EQ(AppName::renamed("Plimsy.AppImage"), QString("quillet.AppImage"));
    EXPECT_EQ(AppName::renamed("quillet.AppImage"), std::nullopt);
    EXPECT_EQ(AppName::renamed("PlimsyBeta"), std::nullopt);
    EXPECT_EQ(AppName::renamed("plimsy"), std::nullopt);
}

TEST(AppName, MovesALoginItemAndTheNextLaunchCarriesItOver)
{
    Install install;
    install.create("Plimsy.AppImage");
    install.loginItems.append(install.path("Plimsy.AppImage"));
    test::LogCapture log;

    AppName::moveToCurrentNameIfNeeded(install.environment("Plimsy.AppImage"));
    EXPECT_FALSE(QFile::exists(install.path("Plimsy.AppImage")));
    EXPECT_TRUE(QFile::exists(install.path("quillet.AppImage")));
    ASSERT_EQ(install.launches.size(), 1);
    // With sh -c, the first argument after the script becomes $0. So "sh" is only a label, and the
    // script gets process id 4242 as $1 and the new path as $2.
    EXPECT_EQ(install.launches[0], (QStringList{"/bin/sh", "-c", AppName::waiterScript(), "sh", "4242",
                                                install.path("quillet.AppImage")}));
    // The settings file carries this to the next run, because registration is left to the copy
    // started from the new path.
    EXPECT_EQ(install.defaults.boolValue(AppName::wasLoginItemKey), true);
    EXPECT_EQ(install.exitStatus, 0);
    EXPECT_TRUE(log.contains("renamed to quillet.AppImage; opening again from there"));

    // The copy started from the new place.
    AppName::finishRenameIfNeeded(install.environment("quillet.AppImage"));
    // Registered once and under the new path. The key goes in the same step, which is what makes
    // the following launch do nothing.
    EXPECT_EQ(install.registered, QStringList{install.path("quillet.AppImage")});
    EXPECT_FALSE(install.defaults.contains(AppName::wasLoginItemKey));
    EXPECT_TRUE(log.contains("login item now opens quillet.AppImage"));

    // And the launch after that does nothing.
    AppName::finishRenameIfNeeded(install.environment("quillet.AppImage"));
    EXPECT_EQ(install.registered.size(), 1);
}

TEST(AppName, NothingHappensWhenTheMoveMustNotRun)
{
    struct Case {
        const char *name;
        QString file;
        bool targetExists;
    };
    // Two names have nothing to rename. In the third case "Plimsy" would become "quillet", but
    // that file exists and must not be overwritten.
    for (const Case &c : {Case{"currentName", "quillet", false}, Case{"otherName", "notes", false},
                          Case{"targetTaken", "Plimsy", true}}) {
        Install install;
        install.create(c.file);
        if (c.targetExists)
            install.create("quillet");
        AppName::moveToCurrentNameIfNeeded(install.environment(c.file));
        EXPECT_TRUE(QFile::exists(install.path(c.file))) << c.name;
        EXPECT_TRUE(install.launches.isEmpty()) << c.name;
        EXPECT_FALSE(install.exitStatus) << c.name;
        // A key left behind would make a later finishRenameIfNeeded act on a move that never took
        // place.
        EXPECT_FALSE(install.defaults.contains(AppName::wasLoginItemKey)) << c.name;
    }
}

TEST(AppName, AReadOnlyFolderKeepsTheFormerName)
{
    // Permission bits do not stop root, so the rename would succeed and the test would prove
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes to read-only folders";
    Install install;
    install.create("Plimsy");
    // Renaming needs write permission on the folder, not on the file. The execute bit stays so
    // that paths inside can still be reached.
    QFile::setPermissions(install.folder.path(), QFile::ReadOwner | QFile::ExeOwner);
    AppName::moveToCurrentNameIfNeeded(install.environment("Plimsy"));
    // Write permission returns before the checks, so the temporary folder can be removed even if
    // one fails.
    QFile::setPermissions(install.folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QFile::exists(install.path("Plimsy")));
    EXPECT_FALSE(install.exitStatus);
}

TEST(AppName, AFailedRelaunchMovesTheFileBack)
{
    Install install;
    install.create("Plimsy");
    // The rename itself succeeds here, so the checks below show it being undone and not merely
    // refused.
    install.launchWorks = false;
    test::LogCapture log;
    AppName::moveToCurrentNameIfNeeded(install.environment("Plimsy"));
    EXPECT_TRUE(QFile::exists(install.path("Plimsy")));
    EXPECT_FALSE(QFile::exists(install.path("quillet")));
    // The running process must stay alive, since no other copy is going to start.
    EXPECT_FALSE(install.exitStatus);
    EXPECT_FALSE(install.defaults.contains(AppName::wasLoginItemKey));
    // The end of the line, "no shell", is the error text that the launch callback filled in.
    EXPECT_TRUE(log.contains("could not arrange the relaunch, so the old name stays: no shell"));
}

TEST(AppName, FinishingReadsOnlyABool)
{
    Install install;
    install.create("quillet");
    // Not a login item before the move: the key goes, nothing registers.
    install.defaults.setBool(AppName::wasLoginItemKey, false);
    AppName::finishRenameIfNeeded(install.environment("quillet"));
    EXPECT_FALSE(install.defaults.contains(AppName::wasLoginItemKey));
    EXPECT_TRUE(install.registered.isEmpty());

    // Another type is left in place and ignored.
    install.defaults.setString(AppName::wasLoginItemKey, QStringLiteral("yes"));
    AppName::finishRenameIfNeeded(install.environment("quillet"));
    EXPECT_EQ(install.defaults.string(AppName::wasLoginItemKey), QString("yes"));
    EXPECT_TRUE(install.registered.isEmpty());

    // Already a login item: the key goes, nothing registers again.
    install.defaults.setBool(AppName::wasLoginItemKey, true);
    install.loginItems.append(install.path("quillet"));
    AppName::finishRenameIfNeeded(install.environment("quillet"));
    EXPECT_TRUE(install.registered.isEmpty());
}

TEST(AppName, TheWaiterScriptStartsTheNewCopyOnceTheOldOneHasGone)
{
    QTemporaryDir folder;
    const QString marker = folder.path() + "/started";
    const QString program = folder.path() + "/quillet";
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The program leaves a file as proof that it ran. The quotes keep the path whole if it
    // contains spaces.
    script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Plays the old copy: a process that ends by itself after half a second.
    QProcess sleeper;
    sleeper.start("/bin/sleep", {"0.5"});
    ASSERT_TRUE(sleeper.waitForStarted());
    QProcess waiter;
    waiter.start("/bin/sh",
                 {"-c", AppName::waiterScript(), "sh", QString::number(sleeper.processId()), program});
    ASSERT_TRUE(waiter.waitForStarted());
    // Checked while the sleeper should still be running, so a marker here would mean that the
    // waiter did not wait.
    EXPECT_FALSE(QFile::exists(marker));
    // This also reaps the child. Until then an ended process keeps its id and could still look
    // alive to the waiter.
    ASSERT_TRUE(sleeper.waitForFinished());
    // The marker is checked straight after this, so the new program must have run by the time the
    // waiter ends.
    ASSERT_TRUE(waiter.waitForFinished(5000));
    EXPECT_TRUE(QFile::exists(marker));
}

} // namespace
