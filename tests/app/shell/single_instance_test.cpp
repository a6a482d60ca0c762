#include "app/shell/single_instance.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// A run of the real executable in a session of its own: its runtime,
// config and data folders are `folder`'s.
QProcessEnvironment sessionIn(const QTemporaryDir &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", folder.path());
    environment.insert("XDG_CONFIG_HOME", folder.path() + "/config");
    environment.insert("XDG_DATA_HOME", folder.path() + "/data");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

QString socketIn(const QTemporaryDir &folder)
{
    return folder.path() + "/com.hallowby.plimsy.instance";
}

TEST(SingleInstance, ALaterLaunchHandsItsLinksToTheRunningCopyAndExits)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    QSignalSpy received(&running, &SingleInstance::linksReceived);

    QProcess second;
    second.setProcessEnvironment(sessionIn(folder));
    second.start(QUILLET_EXECUTABLE, {"-serverURL", "http://127.0.0.1:9", "plimsy://note?text=hi",
                                      "https://example.org/for/abc?i=42", "not-a-link"});
    // The running copy answers from its event loop while the second waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20'000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).value<QList<QUrl>>(),
              (QList<QUrl>{QUrl("plimsy://note?text=hi"), QUrl("https://example.org/for/abc?i=42")}));

    // A launch with nothing to hand over asks the running copy to come forward.
    second.setArguments({});
    second.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20'000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_EQ(received.count(), 2);
    EXPECT_TRUE(received.at(1).at(0).value<QList<QUrl>>().isEmpty());
}

TEST(SingleInstance, TheRunningExecutableTakesLinksFromTheNextOne)
{
    QTemporaryDir folder;
    QProcess first;
    first.setProcessEnvironment(sessionIn(folder));
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QUILLET_EXECUTABLE, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socketIn(folder)); }, 20'000));

    QProcess second;
    second.setProcessEnvironment(sessionIn(folder));
    second.start(QUILLET_EXECUTABLE, {"plimsy://join?i=invite"});
    ASSERT_TRUE(second.waitForFinished(20'000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first copy runs on";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return first.readAll().contains("opening a link: plimsy://join"); }, 5000));

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10'000));
}

TEST(SingleInstance, AStaleSocketFromACrashedCopyIsTakenOver)
{
    QTemporaryDir folder;
    QFile stale(socketIn(folder));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(socketIn(folder));
    EXPECT_EQ(instance.claim({}), SingleInstance::Role::primary);
}

TEST(SingleInstance, OversizedOrMalformedHandOversAreNotTaken)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    QSignalSpy received(&running, &SingleInstance::linksReceived);

    QLocalSocket junk;
    junk.connectToServer(socketIn(folder));
    ASSERT_TRUE(junk.waitForConnected(1000));
    junk.write("file:///etc/passwd\njavascript:alert(1)\nplimsy://note\n\n");
    ASSERT_TRUE(received.wait(3000));
    EXPECT_EQ(received.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl("plimsy://note")});

    QLocalSocket flood;
    flood.connectToServer(socketIn(folder));
    ASSERT_TRUE(flood.waitForConnected(1000));
    flood.write(QByteArray(SingleInstance::maxMessageBytes + 10, 'a'));
    EXPECT_FALSE(received.wait(500));
    EXPECT_EQ(received.count(), 1);
}

} // namespace
