#include "app/shell/single_instance.h"

#include "core/app_folder.h"
#include "support/event_loop.h"
#include "support/fifo_rescuer.h"
#include "support/log_capture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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
    running.deliverLinks();

    QProcess second;
    second.setProcessEnvironment(sessionIn(folder));
    second.start(QUILLET_EXECUTABLE, {"-serverURL", "http://127.0.0.1:9", "plimsy://note?text=hi",
                                      "https://example.org/for/abc?i=42", "not-a-link"});
    // The running copy answers while the second waits; the links reach its event loop.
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

// The settings are read right after the socket is claimed: a FIFO there
// must not keep the running copy from ever answering.
TEST(SingleInstance, TheExecutableStartsPastAFifoInPlaceOfItsSettings)
{
    QTemporaryDir folder;
    const QString settings = folder.path() + "/config/" + AppFolder::current() + "/settings.json";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
    const test::FifoRescuer fifo({settings}, std::chrono::seconds(8));
    ASSERT_TRUE(fifo.made());
    QProcess first;
    first.setProcessEnvironment(sessionIn(folder));
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QUILLET_EXECUTABLE, {"-serverURL", "http://127.0.0.1:9"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socketIn(folder)); }, 20'000));

    QProcess second;
    second.setProcessEnvironment(sessionIn(folder));
    second.start(QUILLET_EXECUTABLE, {"plimsy://note?text=hi"});
    ASSERT_TRUE(second.waitForFinished(20'000));
    QByteArray output;
    const bool answered = QTest::qWaitFor(
        [&] { return (output += first.readAll()).contains("opening a link: plimsy://note"); }, 5000);
    EXPECT_TRUE(answered) << "the running copy got through its start";
    EXPECT_FALSE(fifo.rescued()) << "the start waited on the FIFO";
    EXPECT_TRUE(QFileInfo::exists(settings + ".rejected"));

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10'000));
}

// Three launches close together while the first is still busy starting: the
// second hands over and waits for an answer, and the third must neither be
// kept from the socket meanwhile nor start a second running copy. Exactly
// one copy runs; the links of the others reach it.
TEST(SingleInstance, OfThreeLaunchesAtOnceExactlyOneRunsAndTheOthersHandOver)
{
    QTemporaryDir folder;
    const auto launch = [&](QProcess &claimant, const QString &link, int answerWaitMs) {
        // The running copy's event loop is held up for its first 3 s (its
        // hand-overs are answered aside all the same), then runs until the
        // test has seen what it took.
        claimant.start(QUILLET_INSTANCE_CLAIMANT,
                       {socketIn(folder), link, QString::number(answerWaitMs), "3000"});
    };
    QProcess first, second, third;
    launch(first, "plimsy://note?text=first", 3000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socketIn(folder)); }, 20'000));
    launch(second, "plimsy://note?text=second", 2000);
    // The third comes a moment after the second, as a double click's second
    // launch does, and waits for the launch lock less long than the second
    // waits for its answer. However long the moment, one copy runs.
    test::keepPace(400);
    launch(third, "plimsy://note?text=third", 700);
    // (A launch answered at once may have ended already.)
    for (QProcess *claimant : {&second, &third})
        ASSERT_TRUE(claimant->state() == QProcess::NotRunning || claimant->waitForFinished(20'000));

    QByteArray firstSaid;
    const bool tookBoth = QTest::qWaitFor(
        [&] {
            firstSaid += first.readAllStandardOutput();
            return firstSaid.contains("took plimsy://note?text=second\n") &&
                   firstSaid.contains("took plimsy://note?text=third\n");
        },
        20'000);
    first.closeWriteChannel(); // it has served: it ends
    ASSERT_TRUE(first.state() == QProcess::NotRunning || first.waitForFinished(10'000));
    firstSaid += first.readAllStandardOutput();
    EXPECT_TRUE(tookBoth) << firstSaid.constData();
    EXPECT_TRUE(firstSaid.startsWith("role primary\n")) << firstSaid.constData();
    EXPECT_EQ(second.readAllStandardOutput(), "role forwarded\n");
    EXPECT_EQ(third.readAllStandardOutput(), "role forwarded\n");
    EXPECT_TRUE(firstSaid.contains("took plimsy://note?text=second\n")) << firstSaid.constData();
    EXPECT_TRUE(firstSaid.contains("took plimsy://note?text=third\n")) << firstSaid.constData();
}

// A later launch (or a link handed over) is answered within 2 s even while
// the running copy's event loop is held up, as a flood of the room's batches
// or a slow paint on a busy machine holds it: the links wait for the loop,
// the launch does not.
TEST(SingleInstance, ALaterLaunchIsAnsweredWhileTheRunningCopysEventLoopIsHeldUp)
{
    QTemporaryDir folder;
    QProcess first;
    // Its event loop is held up for 8 s once it has claimed, then runs until
    // the test has seen what it took.
    first.start(QUILLET_INSTANCE_CLAIMANT, {socketIn(folder), "plimsy://note?text=first", "3000", "8000"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socketIn(folder)); }, 20'000));

    QLocalSocket later;
    later.connectToServer(socketIn(folder));
    ASSERT_TRUE(later.waitForConnected(2000));
    later.write("plimsy://note?text=later\n\n");
    later.flush();
    QElapsedTimer waited;
    waited.start();
    while (!later.canReadLine() && waited.elapsed() < 2000)
        later.waitForReadyRead(100);
    EXPECT_EQ(later.readLine(), "ok\n") << "no answer within 2 s";

    QByteArray firstSaid;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return (firstSaid += first.readAllStandardOutput()).contains("took plimsy://note?text=later\n");
        },
        20'000))
        << firstSaid.constData();
    first.closeWriteChannel(); // it has served: it ends
    ASSERT_TRUE(first.state() == QProcess::NotRunning || first.waitForFinished(10'000));
}

// Writes `links` to the running copy at `socket` as a later launch does;
// answers what the copy said.
QByteArray handOver(const QString &socket, const QByteArray &links)
{
    QLocalSocket later;
    later.connectToServer(socket);
    if (!later.waitForConnected(2000))
        return {};
    later.write(links + "\n");
    later.flush();
    QDeadlineTimer deadline(10'000);
    while (!later.canReadLine() && !deadline.hasExpired() && later.state() == QLocalSocket::ConnectedState)
        later.waitForReadyRead(100);
    return later.readLine();
}

// The socket listens from the claim on, long before the app has connected
// anything to linksReceived: a link handed over meanwhile is answered "ok"
// only once it is queued for this copy, held until the app takes links,
// then emitted once, on the object's own thread, as is every later one.
TEST(SingleInstance, ALinkHandedOverBeforeTheAppTakesLinksIsHeldAndDeliveredOnceOnItsOwnThread)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    ASSERT_EQ(handOver(socketIn(folder), "plimsy://join-invite?i=early\n"), "ok\n");
    ASSERT_EQ(handOver(socketIn(folder), "\n"), "ok\n"); // a plain launch: come forward
    // Whatever the event loop does before the app is ready, nothing is lost.
    QCoreApplication::processEvents();

    QList<QList<QUrl>> received;
    QList<QThread *> threads;
    QObject receiver;
    QObject::connect(
        &running, &SingleInstance::linksReceived, &receiver,
        [&](const QList<QUrl> &links) {
            received.append(links);
            threads.append(QThread::currentThread());
        },
        Qt::DirectConnection);
    running.deliverLinks();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.at(0), QList<QUrl>{QUrl("plimsy://join-invite?i=early")});
    EXPECT_TRUE(received.at(1).isEmpty());

    ASSERT_EQ(handOver(socketIn(folder), "plimsy://join-invite?i=later\n"), "ok\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, 5000));
    EXPECT_EQ(received.at(2), QList<QUrl>{QUrl("plimsy://join-invite?i=later")});
    for (QThread *thread : threads)
        EXPECT_EQ(thread, running.thread()) << "emitted on the hand-over thread";
    running.deliverLinks(); // a second call delivers nothing again
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 3);
}

// A logout's SIGTERM, Ctrl+C's SIGINT and a closed terminal's SIGHUP end the
// app as Quit does: it exits cleanly and takes its hand-over socket along, so
// the next launch finds nothing stale in its way.
TEST(SingleInstance, TheAppEndsOnASignalAsOnQuitAndTakesItsSocketAlong)
{
    const std::pair<int, const char *> endings[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto &[number, name] : endings) {
        SCOPED_TRACE(name);
        QTemporaryDir folder;
        QProcess app;
        app.setProcessEnvironment(sessionIn(folder));
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QUILLET_EXECUTABLE, {"-serverURL", "http://127.0.0.1:9"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socketIn(folder)); }, 20'000));
        ASSERT_EQ(::kill(pid_t(app.processId()), number), 0);
        ASSERT_TRUE(app.waitForFinished(10'000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(socketIn(folder)));
        EXPECT_TRUE(app.readAll().contains(QByteArray(name) + " asked the app to end"));
    }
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
    running.deliverLinks();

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

// ---- only this user's own copy ever takes the links ---------------------------

// Sets an environment variable (or unsets it, given nothing) for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char *name, std::optional<QByteArray> value)
        : m_name(name), m_old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedVariable() { set(m_old); }

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    const char *m_name;
    std::optional<QByteArray> m_old;
};

struct Nobody {
    uid_t uid = 0;
    gid_t gid = 0;
};

// Another local user to play the stranger: needs root to become them.
std::optional<Nobody> nobody()
{
    const passwd *entry = ::getpwnam("nobody");
    if (::geteuid() != 0 || !entry || entry->pw_uid == 0)
        return std::nullopt;
    return Nobody{entry->pw_uid, entry->pw_gid};
}

QString appId()
{
    return AppFolder::runningBundleID().value_or(QStringLiteral("com.hallowby.plimsy"));
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

TEST(SingleInstance, TheSocketIsOnlyEverInAFolderOfThisUsersOwn)
{
    const auto stranger = nobody();
    struct Case {
        const char *name;
        // Prepares `tmp` (the temporary folder) and answers the runtime folder
        // to set (nothing: unset).
        std::function<std::optional<QByteArray>(const QString &tmp, const QString &own)> prepare;
        enum { runtime, own, none } expected;
    };
    const auto folder = [](const QString &path, mode_t mode) {
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return QFile::encodeName(path);
    };
    const Case cases[] = {
        {"noRuntimeFolder", [](const QString &, const QString &) { return std::nullopt; }, Case::own},
        {"qtsFallbackBelongsToAnotherUser",
         [&](const QString &tmp, const QString &) -> std::optional<QByteArray> {
             // What Qt falls back to without XDG_RUNTIME_DIR, taken by a stranger.
             const passwd *me = ::getpwuid(::geteuid());
             const QByteArray taken =
                 folder(tmp + "/runtime-" + QString::fromLocal8Bit(me ? me->pw_name : "x"), 0700);
             if (stranger) {
                 EXPECT_EQ(::chown(taken.constData(), stranger->uid, stranger->gid), 0);
             }
             return std::nullopt;
         },
         Case::own},
        {"runtimeFolderOpenToOthers",
         [&](const QString &tmp, const QString &) { return std::optional(folder(tmp + "/run", 0755)); },
         Case::own},
        {"runtimeFolderIsALink",
         [&](const QString &tmp, const QString &) -> std::optional<QByteArray> {
             folder(tmp + "/real", 0700);
             EXPECT_TRUE(QFile::link(tmp + "/real", tmp + "/run"));
             return QFile::encodeName(tmp + "/run");
         },
         Case::own},
        {"privateRuntimeFolder",
         [&](const QString &tmp, const QString &) { return std::optional(folder(tmp + "/run", 0700)); },
         Case::runtime},
        {"ownFolderOpenToOthers",
         [&](const QString &, const QString &own) -> std::optional<QByteArray> {
             folder(own, 0777);
             return std::nullopt;
         },
         Case::none},
        {"ownFolderReadableByOthers",
         [&](const QString &, const QString &own) -> std::optional<QByteArray> {
             folder(own, 0750);
             return std::nullopt;
         },
         Case::none},
        {"ownFolderIsALinkToAPrivateFolder",
         [&](const QString &tmp, const QString &own) -> std::optional<QByteArray> {
             folder(tmp + "/elsewhere", 0700);
             EXPECT_TRUE(QFile::link(tmp + "/elsewhere", own));
             return std::nullopt;
         },
         Case::none},
        {"ownFolderIsAFile",
         [&](const QString &, const QString &own) -> std::optional<QByteArray> {
             QFile file(own);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return std::nullopt;
         },
         Case::none},
    };
    for (const Case &c : cases) {
        QTemporaryDir tmp;
        const QString own = tmp.path() + "/" + appId() + "-" + QString::number(::geteuid());
        const std::optional<QByteArray> runtime = c.prepare(tmp.path(), own);
        const ScopedVariable tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
        const ScopedVariable xdg("XDG_RUNTIME_DIR", runtime);
        test::LogCapture log;
        const QString path = SingleInstance::defaultSocketPath();
        switch (c.expected) {
        case Case::runtime:
            EXPECT_EQ(path, QString::fromLocal8Bit(*runtime) + "/" + appId() + ".instance") << c.name;
            break;
        case Case::own:
            EXPECT_EQ(path, own + "/" + appId() + ".instance") << c.name;
            EXPECT_EQ(modeOf(own) & 07777, 0700u) << c.name;
            EXPECT_TRUE(S_ISDIR(modeOf(own))) << c.name;
            break;
        case Case::none:
            EXPECT_EQ(path, QString()) << c.name;
            EXPECT_TRUE(log.contains("is not this user's private folder")) << c.name;
            EXPECT_TRUE(log.contains("running without hand-over")) << c.name;
            // And the app then runs alone: nothing is listened on or sent.
            SingleInstance alone(path);
            EXPECT_EQ(alone.claim({QUrl("plimsy://join?token=secret")}), SingleInstance::Role::failed)
                << c.name;
            break;
        }
    }
}

TEST(SingleInstance, ASocketPathInAFolderOthersCanReachIsNeverUsed)
{
    for (const mode_t mode : {mode_t(0755), mode_t(0777), mode_t(0701)}) {
        QTemporaryDir folder;
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), mode), 0);
        test::LogCapture log;
        SingleInstance instance(socketIn(folder));
        EXPECT_EQ(instance.claim({}), SingleInstance::Role::failed) << std::oct << mode;
        EXPECT_FALSE(QFile::exists(socketIn(folder))) << std::oct << mode;
        EXPECT_TRUE(log.contains("not 0700")) << std::oct << mode;
    }
    QTemporaryDir real;
    QTemporaryDir parent;
    ASSERT_TRUE(QFile::link(real.path(), parent.path() + "/link"));
    SingleInstance throughALink(parent.path() + "/link/com.hallowby.plimsy.instance");
    EXPECT_EQ(throughALink.claim({}), SingleInstance::Role::failed);
}

// Runs `body` in a child process that has become `who`; answers its exit code
// (or -1 when it did not exit within `timeoutMs`). Only system calls are made
// in the child: the parent has threads.
template <class Body>
int asStranger(const Nobody &who, Body body, const std::function<void()> &meanwhile, int timeoutMs)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0)
            ::_exit(90);
        ::_exit(body());
    }
    if (child < 0)
        return -2;
    meanwhile();
    int status = 0;
    const bool ended =
        QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, timeoutMs);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

sockaddr_un addressOf(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(),
                std::min<size_t>(name.size(), sizeof address.sun_path - 1));
    return address;
}

// Waits up to `ms` for `fd` to be readable; reads what is there (0 at the end).
ssize_t readWithin(int fd, char *buffer, size_t size, int ms)
{
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, ms) <= 0)
        return -1;
    return ::read(fd, buffer, size);
}

TEST(SingleInstance, TheRunningCopyTakesNothingFromAnotherUser)
{
    const auto stranger = nobody();
    if (!stranger)
        GTEST_SKIP() << "needs root and a 'nobody' user to play another local user";
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    QSignalSpy received(&running, &SingleInstance::linksReceived);
    running.deliverLinks();
    // Let the stranger reach the socket at all, so that only the user check
    // stands in its way.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socketIn(folder)).constData(), 0777), 0);
    const sockaddr_un address = addressOf(socketIn(folder));
    test::LogCapture log;

    const int outcome = asStranger(
        *stranger,
        [&address] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                return 2; // not even connected: the test proves nothing
            static const char message[] = "plimsy://join?token=secret\n\n";
            if (::send(fd, message, sizeof message - 1, MSG_NOSIGNAL) < 0)
                return 0; // already shut out
            char answer[8];
            const ssize_t got = readWithin(fd, answer, sizeof answer, 3000);
            return got > 0 ? 1 : 0; // 1: the running copy took the link
        },
        [] {}, 10'000);
    EXPECT_EQ(outcome, 0) << "1: it answered the stranger, 2: the stranger could not connect";
    test::runToSeeNothingMoreComes(100);
    EXPECT_EQ(received.count(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("refused a hand-over from user id %1").arg(stranger->uid)));

    // This user's own launch is still taken.
    QLocalSocket own;
    own.connectToServer(socketIn(folder));
    ASSERT_TRUE(own.waitForConnected(1000));
    own.write("plimsy://note\n\n");
    ASSERT_TRUE(received.wait(3000));
}

TEST(SingleInstance, ALaunchHandsNothingToAListenerOfAnotherUser)
{
    const auto stranger = nobody();
    if (!stranger)
        GTEST_SKIP() << "needs root and a 'nobody' user to play another local user";
    QTemporaryDir folder;
    // Open for the stranger to put its socket there, then closed again: the
    // folder is this user's own and private when the launch looks.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    const sockaddr_un address = addressOf(socketIn(folder));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    test::LogCapture log;
    SingleInstance::Role role = SingleInstance::Role::primary;

    const int outcome = asStranger(
        *stranger,
        [&address, &ready] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
                ::listen(fd, 4) != 0)
                return 2;
            (void)::write(ready[1], "r", 1);
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 8000) <= 0)
                return 3; // nobody came
            const int peer = ::accept(fd, nullptr, nullptr);
            char buffer[256];
            const ssize_t got = readWithin(peer, buffer, sizeof buffer, 3000);
            return got > 0 ? 1 : 0; // 1: the launch handed its links to the stranger
        },
        [&] {
            char byte = 0;
            ASSERT_EQ(readWithin(ready[0], &byte, 1, 5000), 1) << "the stranger did not listen";
            ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0700), 0);
            SingleInstance launch(socketIn(folder));
            role = launch.claim({QUrl("plimsy://join?token=secret")}, 2000);
        },
        15'000);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(role, SingleInstance::Role::failed) << "runs alone rather than exit";
    EXPECT_EQ(outcome, 0)
        << "1: the links reached the stranger, 2/3: the stranger never listened or was never called";
    EXPECT_TRUE(log.contains(QStringLiteral("belongs to user id %1").arg(stranger->uid)));
}

} // namespace
