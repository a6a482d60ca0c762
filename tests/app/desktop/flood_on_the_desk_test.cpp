// The other computer's batches pouring in while a person writes a note in the
// real app on a busy machine: the window answers all through it, every
// second launch is answered and a link handed over mid-flood is acted on,
// every key typed reaches the note, and the board ends as the room's. (How
// long the window and the link take is printed; how long the window goes
// still is measured from outside by the executable flood benchmark, not by a
// timed test.) The real executable
// runs on an X display of its own under openbox, joined to a board on a
// loopback room that runs on a thread of its own, as the real room is
// another process.
#include "flooded_desk.h"

#include "support/loaded_machine.h"

#include <QElapsedTimer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

using namespace quillet;
using namespace quillet::test;

namespace {

// A later launch's hand-over, as the executable makes it: connect, the
// links one a line, an empty line (no links: "bring yourself forward"), and
// the running copy's "ok". The milliseconds until the answer, or nothing
// when none came in `patience`.
std::optional<qint64> handOver(const QString &socketPath, int patience, const QStringList &links = {})
{
    QElapsedTimer took;
    took.start();
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(patience))
        return std::nullopt;
    for (const QString &link : links)
        socket.write(link.toUtf8() + '\n');
    socket.write("\n");
    socket.flush();
    while (!socket.canReadLine() && took.elapsed() < patience)
        socket.waitForReadyRead(50);
    if (socket.readLine() != "ok\n")
        return std::nullopt;
    return took.elapsed();
}

// The text of a note's document, its paragraphs' text run together.
QString textOf(const BoardItem &item)
{
    const NotePayload *note = item.payload.note();
    return note ? note->pm.plainText() : QString();
}

TEST(FloodOnTheDesk, TwentyThousandRelayedBatchesWhileWritingLeaveTheWindowAnsweringEveryKeyKeptAndTheBoardAsTheRoom)
{
    if (!hasDeskWithWindowManager())
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    constexpr int batches = 20'000;
    FloodedDesk desk;
    ASSERT_TRUE(desk.open()) << desk.failure().toStdString() << "\n" << desk.mira().transcript();
    Person &mira = desk.mira();
    const LeftBoard &left = desk.left();
    RoomThread &roomThread = desk.roomThread();
    const QString socketPath = mira.session().runtimeDir() + QStringLiteral("/com.hallowby.plimsy.instance");
    ASSERT_TRUE(handOver(socketPath, 5000));

    // Mira writes a note all through the flood.
    ASSERT_TRUE(desk.startNote()) << mira.transcript();
    QProcess typing;
    QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
    display.insert(QStringLiteral("DISPLAY"), mira.display().name());
    typing.setProcessEnvironment(display);
    const QString letter =
        QStringLiteral("a long letter written slowly while the board fills up. ").repeated(3).trimmed();
    typing.start(QStringLiteral("xdotool"),
                 {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"), letter});

    // When the pairing server first hears a claim after the flood has begun,
    // on the room's own thread, by the clock this thread reads.
    using Clock = std::chrono::steady_clock;
    auto claimedAt = std::make_shared<std::atomic<qint64>>(-1);
    const auto sinceEpoch = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    };
    roomThread.call([&](LoopbackRoom &room) {
        QObject::connect(&room.http(), &LoopbackHttpServer::requestReceived, &room.http(),
                         [claimedAt, sinceEpoch](const LoopbackHttpServer::Request &request) {
                             qint64 none = -1;
                             if (request.method == "POST" && request.path.endsWith(QLatin1String("/claim")))
                                 claimedAt->compare_exchange_strong(none, sinceEpoch());
                         });
    });

    // The machine is busy with other work all through the flood.
    LoadedMachine busy;
    // The other computer sends them all at once.
    const auto acked = desk.flood(batches);

    // Until the room has every batch and this computer's board file shows
    // the room's board: the window asked a question (what has the keyboard)
    // every 100 ms, as every click and key is taken on its event loop; a
    // later launch every second; once the letter is typed, the board's own
    // link handed over, then the note put up and sent.
    const auto caughtUp = [&] {
        if (*acked < batches)
            return false;
        const auto mine = desk.myBoard();
        const auto theirs = desk.roomBoard();
        return mine && theirs && mine->items == theirs->items;
    };
    qint64 longestHandOver = 0;
    int handOvers = 0;
    QStringList handOversUnanswered;
    QElapsedTimer flood;
    flood.start();
    qint64 windowLongest = 0;
    qint64 windowLongestAt = 0;
    QStringList windowUnanswered;
    qint64 lastHandOver = -1000;
    std::optional<qint64> linkHandedAt; // by the steady clock
    bool linkHandedMidFlood = false;
    bool noteSent = false;
    while (flood.elapsed() < 600'000) {
        QElapsedTimer probing;
        probing.start();
        const bool probed = !mira.ask(QStringLiteral("focus")).isEmpty();
        const qint64 answer = probing.elapsed();
        if (!probed)
            windowUnanswered.append(QStringLiteral("%1 s").arg(flood.elapsed() / 1000));
        if (answer > windowLongest) {
            windowLongest = answer;
            windowLongestAt = flood.elapsed();
        }
        if (flood.elapsed() - lastHandOver >= 1000) {
            lastHandOver = flood.elapsed();
            const std::optional<qint64> took = handOver(socketPath, 10'000);
            ++handOvers;
            if (!took)
                handOversUnanswered.append(QStringLiteral("%1 s").arg(flood.elapsed() / 1000));
            longestHandOver = std::max(longestHandOver, took.value_or(10'000));
        }
        if (typing.state() == QProcess::NotRunning && !linkHandedAt) {
            linkHandedMidFlood = *acked < batches || !caughtUp();
            linkHandedAt = sinceEpoch();
            EXPECT_TRUE(handOver(socketPath, 10'000, {left.link})) << "the link was not taken";
        }
        if (linkHandedAt && !noteSent && (claimedAt->load() >= 0 || sinceEpoch() - *linkHandedAt > 5000)) {
            // Put up, then sent.
            noteSent = mira.key(QStringLiteral("ctrl+Return")) && mira.key(QStringLiteral("ctrl+Return"));
        }
        if (noteSent && caughtUp())
            break;
        keepPace(100); // the looks' pace
    }
    typing.waitForFinished(2000);
    const qint64 linkActedOnMs = linkHandedAt && claimedAt->load() >= 0 ? claimedAt->load() - *linkHandedAt : -1;
    std::printf("%d hand-overs in %lld s of flood; the longest answer took %lld ms, the window's longest "
                "%lld ms (at %lld s), the link was acted on after %lld ms\n",
                handOvers, static_cast<long long>(flood.elapsed() / 1000),
                static_cast<long long>(longestHandOver), static_cast<long long>(windowLongest),
                static_cast<long long>(windowLongestAt / 1000), static_cast<long long>(linkActedOnMs));

    EXPECT_TRUE(caughtUp()) << "this computer's board never became the room's; " << *acked << " of "
                            << batches << " batches reached the room";
    // How long the window takes to answer is a speed figure, measured by the
    // desk flood benchmark against its goal; here the window must answer
    // every question (within the probe's 7 s), never freeze.
    EXPECT_TRUE(windowUnanswered.isEmpty())
        << "the window did not answer at " << windowUnanswered.join(QStringLiteral(", ")).toStdString()
        << " into the flood";
    EXPECT_TRUE(handOversUnanswered.isEmpty())
        << "hand-overs not answered at " << handOversUnanswered.join(QStringLiteral(", ")).toStdString()
        << " into the flood\n"
        << mira.transcript();
    EXPECT_TRUE(linkHandedMidFlood) << "the flood was over before the link was handed over";
    ASSERT_TRUE(linkHandedAt);
    EXPECT_GE(linkActedOnMs, 0) << "the link handed over was never acted on";
    // Every key typed through the flood is in the note the room holds.
    const std::optional<Board> theirs = desk.roomBoard();
    ASSERT_TRUE(theirs);
    std::vector<QString> written;
    for (const BoardItem &item : theirs->items)
        if (std::none_of(desk.notes().begin(), desk.notes().end(),
                         [&](const BoardItem &note) { return note.id == item.id; }))
            written.push_back(textOf(item));
    ASSERT_EQ(written.size(), 1u) << "the room holds " << written.size() << " new notes";
    EXPECT_EQ(written.front().toStdString(), letter.toStdString());
}

} // namespace
