// The other computer's batches pouring in while a person writes a note in the
// real app on a busy machine: a second launch (or a link handed over) is
// still answered within 2 s, as it is promised, and the board ends as the
// room's. The real
// executable runs on an X display of its own under openbox, joined to a board
// on a loopback room that runs on a thread of its own, as the real room is
// another process.
#include "left_board.h"
#include "own_desk.h"

#include "app/model/board_items.h"
#include "app/support/board_store.h"
#include "core/app_folder.h"
#include "core/protocol/client_message.h"
#include "core/protocol/couple_endpoints.h"
#include "support/loaded_machine.h"
#include "support/loopback_pairing.h"
#include "support/relay_flood.h"
#include "support/room_thread.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QNetworkRequest>
#include <QThread>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace quillet;
using namespace quillet::test;

namespace {

// A later launch's hand-over, as the executable makes it: connect, an empty
// list of links ("bring yourself forward"), and the running copy's "ok".
// The milliseconds until the answer, or nothing when none came in `patience`.
std::optional<qint64> handOver(const QString &socketPath, int patience)
{
    QElapsedTimer took;
    took.start();
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(patience))
        return std::nullopt;
    socket.write("\n");
    socket.flush();
    while (!socket.canReadLine() && took.elapsed() < patience)
        socket.waitForReadyRead(50);
    if (socket.readLine() != "ok\n")
        return std::nullopt;
    return took.elapsed();
}

TEST(FloodOnTheDesk, TwentyThousandRelayedBatchesWhileWritingLeaveTheHandOverAnsweredAndTheBoardAsTheRoom)
{
    if (!isAvailable(QStringLiteral("Xvfb")) || !isAvailable(QStringLiteral("xdotool")) ||
        !isAvailable(QStringLiteral("openbox")))
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    constexpr int batches = 20'000;
    RoomThread roomThread;
    ASSERT_TRUE(roomThread.call([](LoopbackRoom &room) {
        new LoopbackPairing(room); // lives as long as the room's endpoints
        return room.start();
    }));
    const QString server = roomThread.room().serverUrl().toString();
    const LeftBoard left = LeftBoard::on(server);
    const Date start = Wire::truncatedToMilliseconds(Date::now());
    // A board nearly full: room for one more note, the one being written.
    const std::vector<BoardItem> notes = fullBoardOfNotes(start.addingSeconds(-100), PartnerID::a, 59);
    roomThread.call([&](LoopbackRoom &room) {
        room.setBoard(left.coupleId, boardWith(notes, start.addingSeconds(-100)).toJson());
    });

    Person mira{QStringLiteral("Mira"), QStringLiteral("1400x1000x24"), true};
    ASSERT_TRUE(mira.launch({QStringLiteral("-serverURL"), server, left.link})) << mira.transcript();
    ASSERT_TRUE(mira.openApp());
    ASSERT_TRUE(mira.makeItYours(QStringLiteral("Mira"))) << mira.transcript();
    const xcb_window_t editor = mira.appWindow("quillet");
    ASSERT_NE(editor, 0u);
    ASSERT_TRUE(
        mira.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor)}));
    const QString socketPath = mira.session().runtimeDir() + QStringLiteral("/com.hallowby.plimsy.instance");
    ASSERT_TRUE(handOver(socketPath, 5000));

    // The seat Mira took; the other person writes from the other one.
    const QString mySlot = roomThread.call([&](LoopbackRoom &room) {
        for (const auto &request : room.requests())
            if (const QByteArray auth = request.headers.value("authorization");
                auth.startsWith("Bearer pl1."))
                return QString::fromLatin1(auth.mid(7)).section(QLatin1Char('.'), 2, 2);
        return QString();
    });
    ASSERT_FALSE(mySlot.isEmpty());
    const QString partnerToken = QStringLiteral("pl1.%1.%2.floodingpartner")
                                     .arg(left.coupleId, mySlot == QLatin1String("a") ? "b" : "a");

    // Mira writes a note all through the flood.
    ASSERT_TRUE(mira.key(QStringLiteral("ctrl+alt+n")));
    ASSERT_TRUE(mira.waitFor(QStringLiteral("class:NoteComposerView"))) << mira.transcript();
    QProcess typing;
    QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
    display.insert(QStringLiteral("DISPLAY"), mira.display().name());
    typing.setProcessEnvironment(display);
    typing.start(QStringLiteral("xdotool"),
                 {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"),
                  QStringLiteral("a long letter written slowly while the board fills up ").repeated(4)});

    // The machine is busy with other work all through the flood.
    LoadedMachine busy;
    // The other computer sends them all at once.
    const QStringList frames = movingBatches(notes.back(), batches, notes.back().updatedAt.addingSeconds(1));
    const QUrl socketUrl = CoupleEndpoints{roomThread.room().serverUrl(), left.coupleId}.webSocket();
    roomThread.call([&](LoopbackRoom &room) { room.addDevice(partnerToken); });
    const auto acked = sendFromTheOtherComputer(roomThread, socketUrl, partnerToken, frames);

    // A later launch every second until the room has every batch and this
    // computer's board file shows the room's board.
    const QString folder = QDir(mira.session().dataHome()).filePath(AppFolder::current());
    const auto roomBoard = [&]() -> std::optional<Board> {
        const QJsonObject json =
            roomThread.call([&](LoopbackRoom &room) { return room.board(left.coupleId); });
        try {
            return Wire::decode<Board>(QJsonDocument(json).toJson(QJsonDocument::Compact));
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    const auto caughtUp = [&] {
        if (*acked < batches)
            return false;
        const auto mine = BoardStore(left.coupleId, AppPaths{folder}).load();
        const auto theirs = roomBoard();
        return mine && theirs && mine->items == theirs->items;
    };
    qint64 longest = 0;
    int asked = 0;
    QStringList late;
    QElapsedTimer flood;
    flood.start();
    qint64 roomHadAllAt = -1;
    qint64 windowsLongest = 0;
    while (!caughtUp() && flood.elapsed() < 600'000) {
        QElapsedTimer second;
        second.start();
        if (roomHadAllAt < 0 && *acked >= batches)
            roomHadAllAt = flood.elapsed();
        const std::optional<qint64> answer = handOver(socketPath, 10'000);
        // The windows themselves, for the record: the probe answers from
        // the app's event loop, as every click and key is taken there (the
        // benchmark measures its pauses).
        QElapsedTimer probing;
        probing.start();
        const bool probed = !mira.ask(QStringLiteral("focus")).isEmpty();
        windowsLongest = std::max(windowsLongest, probed ? probing.elapsed() : 10'000);
        ++asked;
        if (!answer || *answer > 2000)
            late.append(QStringLiteral("%1 s: %2")
                            .arg(flood.elapsed() / 1000)
                            .arg(answer ? QString::number(*answer) + QStringLiteral(" ms")
                                        : QStringLiteral("no answer")));
        longest = std::max(longest, answer.value_or(10'000));
        QTest::qWait(int(std::max<qint64>(0, 1000 - second.elapsed())));
    }
    typing.kill();
    typing.waitForFinished(2000);
    std::printf("%d hand-overs in %lld s of flood (the room had every batch after %lld s); the longest "
                "answer took %lld ms, the windows' longest %lld ms\n",
                asked, static_cast<long long>(flood.elapsed() / 1000),
                static_cast<long long>(roomHadAllAt / 1000), static_cast<long long>(longest),
                static_cast<long long>(windowsLongest));

    EXPECT_TRUE(caughtUp()) << "this computer's board never became the room's; " << *acked << " of "
                            << batches << " batches reached the room";
    EXPECT_TRUE(late.isEmpty()) << "hand-overs answered late: "
                                << late.join(QStringLiteral("; ")).toStdString() << "\n"
                                << mira.transcript();
}

} // namespace
