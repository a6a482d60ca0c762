// A flood of the other computer's batches reaching a connected model whose
// board window is open, as after a stalled network: the longest the event
// loop went without a turn while the flood went on the board (the goal: well
// under the 2 s within which a later launch or a handed-over link must be
// answered), and how long the board took to become the room's. The room runs
// on a thread of its own, as the real room is another process; its relays are
// held until all have been taken, then let go at once.
#include "app/editor/board_editor_view.h"
#include "app/model/app_model.h"
#include "app/support/keychain_access.h"
#include "core/model/wire.h"
#include "core/protocol/client_message.h"
#include "core/protocol/couple_endpoints.h"
#include "core/support/system_sleeper_holder.h"
#include "core/sync/sync_client.h"

#include "../support/gui_benchmark_main.h"
#include "../support/spin_until.h"
#include "support/memory_keychain.h"
#include "support/relay_flood.h"
#include "support/room_thread.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <atomic>

using namespace quillet;

namespace {

const QString tokenA = QStringLiteral("pl1.flood-couple.a.floodalpha");
const QString tokenB = QStringLiteral("pl1.flood-couple.b.floodbravo");
const QString coupleId = QStringLiteral("flood-couple");

void relayFloodLongestPause(benchmark::State &state)
{
    const int batches = int(state.range(0));
    for (auto _ : state) {
        quillet::test::RoomThread roomThread;
        const Date start = Wire::truncatedToMilliseconds(Date::now());
        const std::vector<BoardItem> notes =
            quillet::test::fullBoardOfNotes(start.addingSeconds(-100), PartnerID::b);
        Board initial;
        initial.updatedAt = start.addingSeconds(-100);
        initial.items = notes;
        if (!roomThread.call([&](quillet::test::LoopbackRoom &room) {
                room.addDevice(tokenA);
                room.addDevice(tokenB);
                room.setBoard(coupleId, initial.toJson());
                return room.start();
            })) {
            state.SkipWithError("no loopback port");
            return;
        }
        QTemporaryDir dir;
        QNetworkAccessManager network;
        auto secrets = std::make_shared<quillet::test::MemoryKeychain>();
        secrets->write(KeychainStore::tokenAccount, tokenA.toUtf8());
        AppEnvironment env;
        env.paths = AppPaths{dir.filePath(QStringLiteral("data"))};
        env.defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        env.keychain = std::make_shared<KeychainStore>(secrets);
        env.network = &network;
        env.defaultServerURL = roomThread.room().serverUrl();
        AppModel model(std::move(env));
        model.start();
        if (!spinUntil([&] { return model.connection() == ConnectionState::connected(); }, 20'000) ||
            !spinUntil([&] { return model.board().items.size() == notes.size(); }, 20'000)) {
            state.SkipWithError("the model did not connect");
            return;
        }
        BoardEditorView window(model, sharedSystemSleeper());
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(BoardEditorView::defaultWidth, BoardEditorView::defaultHeight);
        window.show();
        spinUntil([] { return false; }, 300);

        // The other computer sends them all; the room takes each and holds its relays.
        const QStringList frames = quillet::test::movingBatches(notes.back(), batches, start);
        const QUrl socketUrl = CoupleEndpoints{roomThread.room().serverUrl(), coupleId}.webSocket();
        roomThread.call([](quillet::test::LoopbackRoom &room) { room.setRelaysHeld(true); });
        const auto acked = quillet::test::sendFromTheOtherComputer(roomThread, socketUrl, tokenB, frames);
        if (!spinUntil([&] { return *acked == batches; }, 600'000)) {
            state.SkipWithError("the room did not take every batch");
            return;
        }
        const Board roomBoard = Wire::decode<Board>(QJsonDocument(roomThread.call([](auto &room) {
                                                        return room.board(coupleId);
                                                    })).toJson(QJsonDocument::Compact));

        // A timer asked to tick every 10 ms: the longest gap between its
        // ticks is the longest the event loop went without a turn.
        QTimer ticker;
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longest = std::max(longest, sinceTick.restart()); });
        ticker.start(10);
        sinceTick.start();
        QElapsedTimer flood;
        flood.start();
        roomThread.post([](quillet::test::LoopbackRoom &room) { room.setRelaysHeld(false); });
        const bool caughtUp = spinUntil([&] { return model.board().items == roomBoard.items; }, 600'000);
        const double seconds = double(flood.elapsed()) / 1000;
        ticker.stop();
        longest = std::max(longest, sinceTick.elapsed());
        if (!caughtUp) {
            state.SkipWithError("the board never became the room's");
            return;
        }
        state.counters["longest_pause_ms"] = double(longest);
        state.counters["caught_up_s"] = seconds;
        model.shutdown();
    }
}

} // namespace

BENCHMARK(relayFloodLongestPause)
    ->Arg(5000)
    ->Arg(20000)
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

int main(int argc, char **argv)
{
    // A line per message would cost more than the flood itself.
    QLoggingCategory::setFilterRules(QStringLiteral("com.hallowby.plimsy.*.debug=false"));
    return quillet::bench::runWithApplication(argc, argv);
}
