// The other computer's batches arriving faster than one at a time: a flood
// relayed by the room must not freeze this computer's windows, and the board
// must end as the room's.
#include "app_device.h"
#include "board_items.h"

#include "app/editor/board_editor_view.h"
#include "core/protocol/client_message.h"
#include "core/protocol/couple_endpoints.h"
#include "support/widget_waits.h"
#include "support/relay_flood.h"
#include "support/room_thread.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTimer>
#include <QWebSocket>

#include <atomic>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

constexpr double start = 1800000000;
const QString tokenA = QStringLiteral("pl1.couple-1.a.s3cretalpha");
const QString tokenB = QStringLiteral("pl1.couple-1.b.s3cretbravo");

TEST(RelayFlood, FiveThousandRelayedBatchesKeepTheWindowAnsweringAndEndAsTheRoom)
{
    constexpr int batches = 5000;
    RoomThread roomThread;
    const std::vector<BoardItem> notes = fullBoardOfNotes(Date{start - 100}, PartnerID::b);
    ASSERT_TRUE(roomThread.call([&](LoopbackRoom &room) {
        room.addDevice(tokenA);
        room.addDevice(tokenB);
        room.setBoard(QStringLiteral("couple-1"), boardWith(notes, Date{start - 100}).toJson());
        return room.start();
    }));
    QNetworkAccessManager network;
    const auto sleeper = std::make_shared<ManualSleeper>(Date{start});
    AppDevice a{roomThread.room(), sleeper, network, QStringLiteral("a")};
    a.storeToken(tokenA);
    AppModel &model = a.launch();
    ASSERT_TRUE(a.connected());
    ASSERT_EQ(model.board().items.size(), notes.size());
    const QStringList frames = movingBatches(notes.back(), batches, Date{start});
    // The board window, drawn off screen, follows the board as it does in the app.
    BoardEditorView window(model, sleeper);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(BoardEditorView::defaultWidth, BoardEditorView::defaultHeight);
    const PaintWatch painted(window);
    window.show();
    // Its first layout, paint and entrance are not what is measured.
    ASSERT_TRUE(runUntil([&] { return painted.paints() > 0 && !window.animationDriver().isRunning(); }));

    // The other computer sends them all at once. The room takes each, and
    // its relays reach this computer in one burst, as after a stalled network.
    const QUrl socketUrl =
        CoupleEndpoints{roomThread.room().serverUrl(), QStringLiteral("couple-1")}.webSocket();
    roomThread.call([](LoopbackRoom &room) { room.setRelaysHeld(true); });
    const auto acked = sendFromTheOtherComputer(roomThread, socketUrl, tokenB, frames);
    ASSERT_TRUE(runUntil([&] { return *acked == batches; }, 120'000));
    auto fetching = runTask([client = model.syncClient()](CancellationToken) { return client->snapshot(); });
    ASSERT_TRUE(fetching.isFinished());
    const Board roomBoard = fetching.resultNow();

    // A timer that should tick every 100 ms: the longest gap between its
    // ticks is the longest the window went without an answer.
    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    // The model's clock follows it, so the board is shown as often as it
    // would be in the app.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        longestGap = std::max(longestGap, gap);
        sleeper->advance(double(gap) / 1000);
    });
    QSignalSpy boardChanges(&model, &AppModel::boardChanged);
    const qint64 savesBefore = model.boardStore()->savesAsked();
    ticker.start(100);
    sinceTick.start();
    QElapsedTimer flood;
    flood.start();
    roomThread.post([](LoopbackRoom &room) { room.setRelaysHeld(false); });
    EXPECT_TRUE(runUntil([&] { return model.board() == roomBoard; }, 60'000));
    // The last runs are shown once their interval is up.
    sleeper->advance(double(AppModel::relayShowIntervalMs) / 1000);
    const qint64 floodMs = flood.elapsed();
    ticker.stop();
    longestGap = std::max(longestGap, sinceTick.elapsed());

    EXPECT_EQ(model.board(), roomBoard);
    EXPECT_LT(longestGap, 2000) << "the window went " << longestGap << " ms without an answer";
    const qint64 saves = model.boardStore()->savesAsked() - savesBefore;
    EXPECT_LT(saves, batches / 20) << saves << " saves";
    EXPECT_LT(boardChanges.count(), batches / 20) << boardChanges.count() << " redraws";
    // However fast the runs come, the board they make is redrawn a few times
    // a second: a redraw costs far more than a run.
    EXPECT_LE(boardChanges.count(), floodMs / AppModel::relayShowIntervalMs + 2)
        << boardChanges.count() << " redraws in " << floodMs << " ms";
    EXPECT_TRUE(runUntil([&] { return model.boardStore()->loadNow() == model.board(); }))
        << "the board file ends as the room's";
    std::printf("longest pause %lld ms, %lld saves and %lld redraws for %d batches\n",
                static_cast<long long>(longestGap), static_cast<long long>(saves),
                static_cast<long long>(boardChanges.count()), batches);
}

} // namespace
