/*
 * Exercises the asynchronous building blocks: cancellation, spawned tasks, real and simulated
 * sleep, streams, timeouts and awaited network replies. A spawned coroutine starts only once the
 * event loop runs, so the tests pump it with runUntil until some visible condition holds, and only
 * then cancel, yield or read a result. resultNow returns the value or rethrows the task's error,
 * and is called after the task has finished. ManualSleeper stands in for real time where exact
 * timing matters; sleeps count from its clock, so a test waits for them to be registered before it
 * moves the clock.
 */
#include "core/support/async_stream.h"
#include "core/support/manual_sleeper.h"
#include "core/support/network_await.h"
#include "core/support/task_handle.h"
#include "core/support/with_timeout.h"

#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

using namespace quillet;
using quillet::test::runTask;
using quillet::test::runUntil;

namespace {

// Tells cancellation from other endings: a normal result leaves the try block, any other exception
// is swallowed, and both give false. The handle must already be finished.
template <typename T> bool endsWithCancellation(const TaskHandle<T> &handle)
{
    try {
        handle.resultNow();
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// --- cancellation and tasks -------------------------------------------------

TEST(Cancellation, ParentCancelsChildButNotTheOtherWay)
{
    CancellationSource parent;
    CancellationSource child(parent.token());
    int calls = 0;
    // The registration has to be kept in a variable, since the callback is withdrawn when it is
    // destroyed.
    auto registration = child.token().onCancel([&] { ++calls; });

    // A sibling is cancelled first to show that cancellation does not travel upwards.
    CancellationSource otherChild(parent.token());
    otherChild.cancel();
    EXPECT_FALSE(parent.isCancelled());

    parent.cancel();
    // The repeated cancel must have no effect: the callback count stays at 1.
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(child.token().throwIfCancelled(), CancellationError);

    // Registering on a cancelled token runs the callback at once.
    auto late = child.token().onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

TEST(Cancellation, DroppedRegistrationIsNotCalled)
{
    CancellationSource source;
    int calls = 0;
    {
        // The registration dies at the closing brace, before the source is cancelled.
        auto registration = source.token().onCancel([&] { ++calls; });
    }
    source.cancel();
    EXPECT_EQ(calls, 0);
    // A default token has no source behind it and reads as not cancelled.
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(Spawn, StartsAfterTheCurrentFunctionInCreationOrder)
{
    std::vector<int> started;
    std::vector<TaskHandle<>> handles;
    // The index is copied because the bodies run after the loop has ended; a reference would
    // dangle.
    for (int i = 0; i < 5; ++i)
        handles.push_back(spawn([&started, i](CancellationToken) -> QCoro::Task<> {
            started.push_back(i);
            co_return;
        }));
    EXPECT_TRUE(started.empty()) << "a spawned task must not run inside spawn()";
    // Waiting for the last handle is enough: tasks start in creation order and none of these
    // suspends.
    ASSERT_TRUE(runUntil([&] { return handles.back().isFinished(); }));
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Spawn, HandlesCompareByIdentityAndCarryResults)
{
    auto a = spawn([](CancellationToken) -> QCoro::Task<int> { co_return 7; });
    auto copy = a;
    // Same body and same result as `a`, yet a different task, so comparison cannot be by result.
    auto b = spawn([](CancellationToken) -> QCoro::Task<int> { co_return 7; });
    EXPECT_TRUE(a == copy);
    EXPECT_FALSE(a == b);

    auto failing = spawn([](CancellationToken) -> QCoro::Task<int> {
        throw std::runtime_error("boom");
        // Never reached, but the body needs a co_ keyword to be a coroutine. Without it the
        // exception would leave the plain call instead of ending up in the task.
        co_return 0;
    });
    ASSERT_TRUE(runUntil([&] { return a.isFinished() && b.isFinished() && failing.isFinished(); }));
    EXPECT_EQ(a.resultNow(), 7);
    EXPECT_THROW(failing.resultNow(), std::runtime_error);
}

TEST(Spawn, AnErrorNobodyReadsIsLoggedWhenTheLastHandleGoes)
{
    quillet::test::LogCapture logs;
    const auto failing = [](const char *text) {
        // Only the pointer is captured, which is enough because the callers pass string literals.
        return [text](CancellationToken) -> QCoro::Task<> {
            throw std::runtime_error(text);
            co_return;
        };
    };
    {
        // Three endings side by side: an error left unread, an error that is read, and a
        // cancellation. Only the first may be logged when the handles go.
        auto unread = spawn(failing("nobody read this"));
        auto read = spawn(failing("this one was read"));
        auto cancelled = spawn([](CancellationToken token) -> QCoro::Task<> {
            co_await SystemSleeper::shared().sleep(3600, token);
        });
        cancelled.cancel();
        ASSERT_TRUE(
            runUntil([&] { return unread.isFinished() && read.isFinished() && cancelled.isFinished(); }));
        // Reading the result is what marks this error as handled.
        EXPECT_THROW(read.resultNow(), std::runtime_error);
        EXPECT_TRUE(logs.lines().isEmpty()); // a handle still lives: it may yet be read
    }
    // Dropped at once: logged as soon as the task ends.
    {
        // The handle is gone before the task has even started, so the task has to run to its end
        // without one.
        [[maybe_unused]] auto dropped = spawn(failing("dropped at once"));
    }
    ASSERT_TRUE(runUntil([&] { return logs.lines().size() == 2; }));
    // Keeps the loop running a little longer, so that a late line for the read or the cancelled
    // task would show up in the exact comparison below.
    quillet::test::runToSeeNothingMoreComes(10);
    EXPECT_EQ(logs.lines(),
              (QStringList{
                  QStringLiteral("com.hallowby.plimsy.app: a task nobody awaited failed: nobody read this"),
                  QStringLiteral("com.hallowby.plimsy.app: a task nobody awaited failed: dropped at once")}));
}

TEST(Spawn, AwaitingAnotherTasksResult)
{
    auto inner = spawn([](CancellationToken) -> QCoro::Task<QString> { co_return QStringLiteral("inner"); });
    // The handle is captured by value, so the outer task holds its own reference while it waits
    // for the inner one.
    auto outer = runTask([inner](CancellationToken) -> QCoro::Task<QString> {
        const QString value = co_await inner.result();
        co_return value + QStringLiteral(" done");
    });
    ASSERT_TRUE(outer.isFinished());
    EXPECT_EQ(outer.resultNow(), QStringLiteral("inner done"));
}

// --- sleeping ------------------------------------------------------------------

TEST(SystemSleeper, SleepsAtLeastTheTimeAsked)
{
    QElapsedTimer elapsed;
    elapsed.start();
    auto task = runTask([](CancellationToken token) -> QCoro::Task<> {
        co_await SystemSleeper::shared().sleep(0.05, token);
    });
    ASSERT_TRUE(task.isFinished());
    EXPECT_NO_THROW(task.resultNow());
    // The sleep is 50 ms; the bound of 45 leaves room for a timer that fires slightly early.
    EXPECT_GE(elapsed.elapsed(), 45);
}

TEST(SystemSleeper, CancellationEndsALongSleepEarly)
{
    bool sleeping = false;
    auto task = spawn([&sleeping](CancellationToken token) -> QCoro::Task<> {
        sleeping = true; // the sleep below begins at once
        co_await SystemSleeper::shared().sleep(3600, token);
    });
    ASSERT_TRUE(runUntil([&] { return sleeping; }));
    EXPECT_FALSE(task.isFinished());
    task.cancel();
    // An hour's sleep cannot run out within this wait, so the task can only end through the
    // cancel.
    ASSERT_TRUE(runUntil([&] { return task.isFinished(); }, 2000));
    EXPECT_TRUE(endsWithCancellation(task));
}

TEST(SystemSleeper, AlreadyCancelledTokenFailsAtOnce)
{
    CancellationSource source;
    source.cancel();
    // The sleep gets the captured token, cancelled beforehand. The task's own token is left
    // unnamed and is never cancelled, so the failure must come from the sleep itself.
    auto task = runTask([token = source.token()](CancellationToken) -> QCoro::Task<> {
        co_await SystemSleeper::shared().sleep(3600, token);
    });
    ASSERT_TRUE(task.isFinished());
    EXPECT_TRUE(endsWithCancellation(task));
}

TEST(ManualSleeper, DueSleepersWakeInDeadlineOrderWithTheClockAtTheirDeadline)
{
    ManualSleeper clock(Date{1000});
    std::vector<std::pair<int, double>> woke;
    std::vector<TaskHandle<>> sleepers;
    // From 1000 the deadlines are 1003, 1001, 1002 and 1001, deliberately out of creation order,
    // with one tie.
    for (double seconds : {3.0, 1.0, 2.0, 1.0})
        sleepers.push_back(spawn([&, seconds](CancellationToken token) -> QCoro::Task<> {
            co_await clock.sleep(seconds, token);
            woke.emplace_back(int(seconds), clock.now().secondsSince1970);
        }));
    // All four must be registered first, since a sleep that began after the advance would get a
    // later deadline.
    ASSERT_TRUE(runUntil([&] { return clock.pendingSleepCount() == 4; }));
    // The clock stops at 1001 and 1002 on its way to 1002.5, so each sleeper reads its own
    // deadline rather than the final time. The woken coroutines have run by the time advance
    // returns; the loop is not pumped before the check.
    clock.advance(2.5);
    EXPECT_EQ(woke, (std::vector<std::pair<int, double>>{{1, 1001}, {1, 1001}, {2, 1002}}));
    EXPECT_EQ(clock.now(), Date{1002.5});
    // Reaches 1003 exactly: a deadline equal to the new time counts as due.
    clock.advance(0.5);
    EXPECT_EQ(woke.size(), 4u);
}

TEST(ManualSleeper, ChainOfSleepsRunsInOneAdvanceWithoutRealWaiting)
{
    ManualSleeper clock;
    std::vector<double> wakeTimes;
    auto task = spawn([&](CancellationToken token) -> QCoro::Task<> {
        // Delays of 1, 2, 4 up to 64 end at the running sums 1, 3, 7, 15, 31, 63 and 127.
        for (double delay = 1; delay <= 64; delay *= 2) {
            co_await clock.sleep(delay, token);
            wakeTimes.push_back(clock.now().secondsSince1970);
        }
    });
    ASSERT_TRUE(runUntil([&] { return clock.pendingSleepCount() == 1; }));
    // Sleeps begun during the advance are served by it too. The one that ends at 15 lies beyond
    // 10, so it stays pending.
    clock.advance(10);
    EXPECT_EQ(wakeTimes, (std::vector<double>{1, 3, 7}));
    EXPECT_EQ(clock.pendingSleepCount(), 1);
    clock.advance(1000);
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(wakeTimes.back(), 127);
    // Durations are recorded as asked for, not as deadlines.
    EXPECT_EQ(clock.requestedDurations(), (std::vector<double>{1, 2, 4, 8, 16, 32, 64}));
}

TEST(ManualSleeper, CancelledSleepFailsAndLeavesNoSleeperBehind)
{
    ManualSleeper clock;
    auto task = spawn([&](CancellationToken token) -> QCoro::Task<> { co_await clock.sleep(30, token); });
    ASSERT_TRUE(runUntil([&] { return clock.pendingSleepCount() == 1; }));
    task.cancel();
    ASSERT_TRUE(runUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(endsWithCancellation(task));
    // A cancelled sleep must leave the count, because other tests take it as the number of
    // coroutines still waiting.
    EXPECT_EQ(clock.pendingSleepCount(), 0);
}

// --- streams -------------------------------------------------------------------

TEST(AsyncStream, BufferedValuesThenTheEnd)
{
    AsyncStream<int> stream;
    // Nobody is consuming yet, so these values have to wait in the stream's buffer.
    stream.yield(1);
    stream.yield(2);
    stream.finish();
    stream.yield(3); // after the end: dropped
    // Copies of a stream share one channel: the captured copy sees what was yielded through the
    // original.
    auto task = runTask([stream](CancellationToken token) -> QCoro::Task<std::vector<int>> {
        std::vector<int> seen;
        // An empty optional marks the end. The condition tests for presence and not for the
        // number, so a yielded 0 does not stop the loop.
        while (auto value = co_await stream.next(token))
            seen.push_back(*value);
        co_return seen;
    });
    ASSERT_TRUE(task.isFinished());
    EXPECT_EQ(task.resultNow(), (std::vector<int>{1, 2}));
}

TEST(AsyncStream, SlowConsumerLosesNothingAndKeepsOrder)
{
    AsyncStream<int> stream;
    ManualSleeper clock;
    constexpr int count = 2000;
    auto consumer = spawn([stream, &clock](CancellationToken token) -> QCoro::Task<std::vector<int>> {
        std::vector<int> seen;
        while (auto value = co_await stream.next(token)) {
            // A pause after every 100th value makes 20 pauses over the 2000 values.
            seen.push_back(*value);
            if (seen.size() % 100 == 0)
                co_await clock.sleep(1, token); // falls behind the producer
        }
        co_return seen;
    });
    auto producer = spawn([stream](CancellationToken) -> QCoro::Task<> {
        // The producer never suspends, so once it starts it yields everything in one go and the
        // stream has to buffer whatever the consumer has not taken.
        for (int i = 0; i < count; ++i)
            stream.yield(i);
        stream.finish();
        co_return;
    });
    ASSERT_TRUE(runUntil([&] {
        // Moves the clock on every poll; without this the consumer would stay asleep after its
        // 100th value and the wait would fail.
        clock.advance(1);
        return consumer.isFinished();
    }));
    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_TRUE(producer.isFinished());
    EXPECT_EQ(consumer.resultNow(), expected);
}

TEST(AsyncStream, ASecondWaitingConsumerFailsLoudlyAndTheFirstGoesOn)
{
#ifndef QT_NO_DEBUG
    GTEST_SKIP() << "asserts in a debug build";
#endif
    quillet::test::LogCapture logs;
    AsyncStream<QString> stream;
    // A consumer's `next` runs up to its wait as soon as the task starts.
    int waiting = 0;
    // The counter only grows, so the waits below expect 1, 2 and 3 for the first, third and fourth
    // consumers. The second does not use this helper and is not counted.
    const auto waitingConsumer = [&] {
        return spawn([stream, &waiting](CancellationToken token) {
            ++waiting;
            return stream.next(token);
        });
    };
    auto first = waitingConsumer();
    ASSERT_TRUE(runUntil([&] { return waiting == 1; }));
    // Starts while the first is still waiting, so its own `next` must fail instead of taking over
    // the place.
    auto second = spawn([stream](CancellationToken token) { return stream.next(token); });
    ASSERT_TRUE(runUntil([&] { return second.isFinished(); }));
    EXPECT_THROW(second.resultNow(), SecondConsumerError);
    EXPECT_TRUE(logs.lines().contains(
        QStringLiteral("com.hallowby.plimsy.app: a second consumer waited on a stream that has one")));

    // The value must still reach the first consumer, which shows that the refused one did not
    // disturb it.
    stream.yield(QStringLiteral("for the first"));
    ASSERT_TRUE(runUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(first.resultNow(), std::optional<QString>(QStringLiteral("for the first")));

    // Once the first stops waiting (here: cancelled), another may wait.
    auto third = waitingConsumer();
    ASSERT_TRUE(runUntil([&] { return waiting == 2; }));
    third.cancel();
    ASSERT_TRUE(runUntil([&] { return third.isFinished(); }));
    // If the cancelled consumer still held its place, this one would end with SecondConsumerError
    // and the value below would not reach it.
    auto fourth = waitingConsumer();
    ASSERT_TRUE(runUntil([&] { return waiting == 3; }));
    stream.yield(QStringLiteral("for the fourth"));
    ASSERT_TRUE(runUntil([&] { return fourth.isFinished(); }));
    EXPECT_EQ(fourth.resultNow(), std::optional<QString>(QStringLiteral("for the fourth")));
}

TEST(AsyncStream, CancellingAWaitingConsumerThrows)
{
    AsyncStream<QString> stream;
    bool waiting = false;
    auto consumer = spawn([stream, &waiting](CancellationToken token) -> QCoro::Task<> {
        waiting = true; // `next` runs up to its wait at once
        co_await stream.next(token);
    });
    ASSERT_TRUE(runUntil([&] { return waiting; }));
    // Nothing has been yielded and the stream is not finished, so the consumer can only be
    // waiting.
    EXPECT_FALSE(consumer.isFinished());
    consumer.cancel();
    ASSERT_TRUE(runUntil([&] { return consumer.isFinished(); }));
    EXPECT_TRUE(endsWithCancellation(consumer));
}

// --- withTimeout -------------------------------------------------------------------

namespace {

// One race between an operation and a limit. Times are in seconds on a manual clock that starts at
// 0, and `endsAt` is where that clock must stand when the call is over.
struct TimeoutCase {
    const char *name;
    double limit;
    double operationSeconds;
    bool operationThrows;
    // expected outcome
    const char *outcome; // "value", "own error", "cancelled"
    double endsAt;
};

// Found by the test framework through argument lookup; it prints the case's name in place of its
// raw bytes.
void PrintTo(const TimeoutCase &c, std::ostream *out)
{
    *out << c.name;
}

class WithTimeout : public ::testing::TestWithParam<TimeoutCase> {};

} // namespace

TEST_P(WithTimeout, RacesTheOperationAgainstTheLimit)
{
    const TimeoutCase c = GetParam();
    ManualSleeper clock;
    auto call = spawn([&clock, c](CancellationToken token) -> QCoro::Task<int> {
        co_return co_await withTimeout(
            c.limit,
            [&clock, c](CancellationToken inner) -> QCoro::Task<int> {
                // A duration of 0 skips the sleep entirely, so the operation finishes without
                // suspending once.
                if (c.operationSeconds > 0)
                    co_await clock.sleep(c.operationSeconds, inner);
                if (c.operationThrows)
                    throw std::runtime_error("operation failed");
                co_return 42;
            },
            token, clock);
    });
    // Either condition may come first: the immediate operation can finish without any sleep being
    // registered.
    ASSERT_TRUE(runUntil([&] { return call.isFinished() || clock.pendingSleepCount() > 0; }));
    // Goes from deadline to deadline and stops once the race is settled. With limit 5 and an
    // operation of 1 s, the clock stops at 1; with an operation of 10 s it stops at 5 and never
    // reaches 10.
    while (!call.isFinished() && clock.advanceToNextDeadline()) {
    }
    // The call may need further turns of the event loop after the last deadline.
    ASSERT_TRUE(runUntil([&] { return call.isFinished(); }));
    EXPECT_EQ(clock.now().secondsSince1970, c.endsAt);
    EXPECT_EQ(clock.pendingSleepCount(), 0) << "the loser must be cancelled";
    const std::string outcome = c.outcome;
    if (outcome == "value")
        EXPECT_EQ(call.resultNow(), 42);
    else if (outcome == "own error")
        EXPECT_THROW(call.resultNow(), std::runtime_error);
    else
        EXPECT_THROW(call.resultNow(), CancellationError);
}

// A limit of 0 does not forbid success: an operation that needs no waiting still returns its
// value, while one of 1 s is cancelled with the clock at 0. The names become parts of test names,
// so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithTimeout,
    ::testing::Values(TimeoutCase{"SucceedsBeforeTheLimit", 5, 1, false, "value", 1},
                      TimeoutCase{"FailsBeforeTheLimit", 5, 1, true, "own error", 1},
                      TimeoutCase{"TakesLongerThanTheLimit", 5, 10, false, "cancelled", 5},
                      TimeoutCase{"ZeroLimitSlowOperation", 0, 1, false, "cancelled", 0},
                      TimeoutCase{"ZeroLimitImmediateOperation", 0, 0, false, "value", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WithTimeoutCaller, CancellingTheCallerCancelsBoth)
{
    ManualSleeper clock;
    int operationSawCancel = 0;
    auto call = spawn([&](CancellationToken token) -> QCoro::Task<int> {
        co_return co_await withTimeout(
            5,
            [&](CancellationToken inner) -> QCoro::Task<int> {
                try {
                    co_await clock.sleep(10, inner);
                } catch (const CancellationError &) {
                    ++operationSawCancel;
                    // Without the rethrow the operation would swallow the cancellation and go on
                    // to return 1.
                    throw;
                }
                co_return 1;
            },
            token, clock);
    });
    // One sleep belongs to the operation and one to the limit; both must be pending, or the cancel
    // would not be tested against both.
    ASSERT_TRUE(runUntil([&] { return clock.pendingSleepCount() == 2; }));
    call.cancel();
    ASSERT_TRUE(runUntil([&] { return call.isFinished(); }));
    EXPECT_THROW(call.resultNow(), CancellationError);
    // Exactly one cancellation may reach the operation, although the caller and the timeout both
    // have a hand in ending it.
    EXPECT_EQ(operationSawCancel, 1);
    EXPECT_EQ(clock.pendingSleepCount(), 0);
}

// --- HTTP ----------------------------------------------------------------------

namespace {

// A loopback server that reads requests and answers only when told to.
class SilentServer : public QTcpServer {
public:
    SilentServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every queued connection, since several may be waiting when the signal is
            // handled.
            while (auto *socket = nextPendingConnection()) {
                sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this] { requestArrived = true; });
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++closedConnections; });
            }
        });
        // No port is given, so the system picks a free one, and the tests ask for it through
        // serverPort().
        listen(QHostAddress::LocalHost);
    }
    void answerAll()
    {
        // The declared length matches the five bytes of the body, so the client knows when the
        // answer is complete. Only connections accepted so far are answered.
        for (auto *socket : sockets)
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    }
    // The sockets are children of the server and go with it. Closed ones stay in the list, so its
    // size is the total that closedConnections can be compared with.
    QList<QTcpSocket *> sockets;
    bool requestArrived = false;
    int closedConnections = 0;
};

} // namespace

TEST(AwaitReply, CancellationAbortsTheRequest)
{
    SilentServer server;
    QNetworkAccessManager network;
    QNetworkReply *reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()))));
    auto task =
        spawn([reply](CancellationToken token) -> QCoro::Task<> { co_await awaitReply(reply, token); });
    // Only a request already on the wire must cost its connection; one still
    // queued is dropped and its idle connection kept for reuse.
    ASSERT_TRUE(runUntil([&] { return server.requestArrived; }));
    task.cancel();
    ASSERT_TRUE(runUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(endsWithCancellation(task));
    // The coroutine only borrows the reply: after the cancellation it still exists and can be
    // asked for its error.
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_TRUE(runUntil([&] { return server.closedConnections == server.sockets.size(); }))
        << "the connection must be dropped";
    // Deleted by the test, and only after its error has been read.
    reply->deleteLater();
}

TEST(AwaitReply, CompletesWithTheAnswer)
{
    SilentServer server;
    QNetworkAccessManager network;
    QNetworkReply *reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()))));
    auto task = spawn([reply](CancellationToken token) -> QCoro::Task<QByteArray> {
        co_await awaitReply(reply, token);
        // The body is read once the wait is over, when all of it has arrived.
        co_return reply->readAll();
    });
    // Answering before a connection has been accepted would write to nobody and leave the task
    // waiting.
    ASSERT_TRUE(runUntil([&] { return !server.sockets.isEmpty(); }));
    server.answerAll();
    ASSERT_TRUE(runUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(task.resultNow(), QByteArray("hello"));
    reply->deleteLater();
}
