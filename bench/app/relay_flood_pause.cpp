// A flood of the other computer's batches reaching a connected model whose
// board window is open, as after a stalled network: the longest the event
// loop went without a turn while the flood went on the board (the goal: well
// under the 2 s within which a later launch or a handed-over link must be
// answered), and how long the board took to become the room's. The room runs
// on a thread of its own, as the real room is another process; its relays are
// held until all have been taken, then let go at once.
//
// relayFloodLongestPause: the model and the editor's board view alone.
// deskFloodLongestPause: the app's own windows, the board window and a
// desktop window per screen, on a machine busy with other work, as a person
// meets them; besides the longest pause, the longest either kind of window
// went without drawing while the board kept changing (the goal: a frame a
// second at least). Run it on an X display for what a person sees
// (scripts/headless env QT_QPA_PLATFORM=xcb build/bench/bench_relay_flood_pause).
// It builds the app's windows as the executable does (QuilletApp over the
// model), inside this process and with busy loops of its own; what the person
// meets, from outside the real executable, is bench_executable_flood_pause's.
#include "app/composers/note_editing_overlay.h"
#include "app/editor/board_editor_view.h"
#include "app/model/app_model.h"
#include "app/shell/desktop_board_window.h"
#include "app/shell/editor_window.h"
#include "app/shell/quillet_app.h"
#include "app/support/keychain_access.h"
#include "core/model/wire.h"
#include "core/protocol/client_message.h"
#include "core/protocol/couple_endpoints.h"
#include "core/support/system_sleeper_holder.h"
#include "core/sync/sync_client.h"
#include "widgets/support/animation_driver.h"

#include "../support/gui_benchmark_main.h"
#include "../support/spin_until.h"
#include "support/loaded_machine.h"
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
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <atomic>

using namespace quillet;

namespace {

const QString tokenA = QStringLiteral("pl1.flood-couple.a.floodalpha");
const QString tokenB = QStringLiteral("pl1.flood-couple.b.floodbravo");
const QString coupleId = QStringLiteral("flood-couple");

// The room with a full board, both seats' devices and its relays let go
// on demand; a model of seat a connected to it, its board the room's.
struct FloodedRoom {
    quillet::test::RoomThread roomThread;
    QTemporaryDir dir;
    QNetworkAccessManager network;
    std::vector<BoardItem> notes;
    Date start = Wire::truncatedToMilliseconds(Date::now());

    // `count` notes on the board: a full board takes no note more.
    bool open(int count = 60)
    {
        notes = quillet::test::fullBoardOfNotes(start.addingSeconds(-100), PartnerID::b, count);
        Board initial;
        initial.updatedAt = start.addingSeconds(-100);
        initial.items = notes;
        return roomThread.call([&](quillet::test::LoopbackRoom &room) {
            room.addDevice(tokenA);
            room.addDevice(tokenB);
            room.setBoard(coupleId, initial.toJson());
            return room.start();
        });
    }

    // A model's environment, holding seat a's token.
    AppEnvironment environment()
    {
        auto secrets = std::make_shared<quillet::test::MemoryKeychain>();
        secrets->write(KeychainStore::tokenAccount, tokenA.toUtf8());
        AppEnvironment env;
        env.paths = AppPaths{dir.filePath(QStringLiteral("data"))};
        env.defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        env.keychain = std::make_shared<KeychainStore>(secrets);
        env.network = &network;
        env.defaultServerURL = roomThread.room().serverUrl();
        return env;
    }

    bool connected(const AppModel &model)
    {
        return spinUntil([&] { return model.connection() == ConnectionState::connected(); }, 20'000) &&
               spinUntil([&] { return model.board().items.size() == notes.size(); }, 20'000);
    }

    // The other computer sends `batches` as fast as it can; the room relays
    // each as it takes it, or holds its relays when asked. The room's board
    // once it has them all.
    std::optional<Board> send(int batches, bool held)
    {
        const QStringList frames = quillet::test::movingBatches(notes.back(), batches, start);
        const QUrl socketUrl = CoupleEndpoints{roomThread.room().serverUrl(), coupleId}.webSocket();
        roomThread.call([held](quillet::test::LoopbackRoom &room) { room.setRelaysHeld(held); });
        const auto acked = quillet::test::sendFromTheOtherComputer(roomThread, socketUrl, tokenB, frames);
        if (!spinUntil([&] { return *acked == batches; }, 600'000))
            return std::nullopt;
        return Wire::decode<Board>(QJsonDocument(roomThread.call([](auto &room) {
                                       return room.board(coupleId);
                                   })).toJson(QJsonDocument::Compact));
    }

    void letGo()
    {
        roomThread.post([](quillet::test::LoopbackRoom &room) { room.setRelaysHeld(false); });
    }
};

// A timer asked to tick every 10 ms: the longest gap between its ticks is
// the longest the event loop went without a turn.
class PauseWatch {
public:
    PauseWatch()
    {
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 gap = m_since.restart();
            if (gap > m_longest) {
                m_longest = gap;
                m_longestEndedAt = m_watched.elapsed();
            }
        });
        m_ticker.start(10);
        m_since.start();
        m_watched.start();
    }
    qint64 longest() const { return std::max(m_longest, m_since.elapsed()); }
    // When the longest pause ended, in seconds since the watch began.
    double longestEndedAt() const { return double(m_longestEndedAt) / 1000; }

private:
    QTimer m_ticker;
    QElapsedTimer m_since, m_watched;
    qint64 m_longest = 0, m_longestEndedAt = 0;
};

void relayFloodLongestPause(benchmark::State &state)
{
    const int batches = int(state.range(0));
    for (auto _ : state) {
        FloodedRoom flooded;
        if (!flooded.open()) {
            state.SkipWithError("no loopback port");
            return;
        }
        AppModel model(flooded.environment());
        model.start();
        if (!flooded.connected(model)) {
            state.SkipWithError("the model did not connect");
            return;
        }
        BoardEditorView window(model, sharedSystemSleeper());
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(BoardEditorView::defaultWidth, BoardEditorView::defaultHeight);
        window.show();
        // Its first layout and entrance are not what is measured: once they
        // are over, its first paint.
        if (!spinUntil([&] { return !window.animationDriver().isRunning(AnimationDriver::Cadence::frame); },
                       20'000)) {
            state.SkipWithError("the board window's entrance never ended");
            return;
        }
        window.repaint();

        const std::optional<Board> roomBoard = flooded.send(batches, true);
        if (!roomBoard) {
            state.SkipWithError("the room did not take every batch");
            return;
        }
        PauseWatch pauses;
        QElapsedTimer flood;
        flood.start();
        flooded.letGo();
        const bool caughtUp = spinUntil([&] { return model.board().items == roomBoard->items; }, 600'000);
        const double seconds = double(flood.elapsed()) / 1000;
        if (!caughtUp) {
            state.SkipWithError("the board never became the room's");
            return;
        }
        state.counters["longest_pause_ms"] = double(pauses.longest());
        state.counters["caught_up_s"] = seconds;
        model.shutdown();
    }
}

// The longest a window went without drawing, from start() on: every paint of
// a widget in it counts as a frame of its window.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(std::function<bool(const QWidget &window)> watched) : m_watched(std::move(watched))
    {
        qApp->installEventFilter(this);
    }
    void start()
    {
        m_since.start();
        m_longest = 0;
    }
    qint64 longest() const { return m_since.isValid() ? std::max(m_longest, m_since.elapsed()) : 0; }
    int frames() const { return m_frames; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_since.isValid()) {
            const auto *widget = static_cast<QWidget *>(object);
            if (object->isWidgetType() && m_watched(*widget->window()) && m_since.elapsed() > 0) {
                m_longest = std::max(m_longest, m_since.restart());
                ++m_frames;
            }
        }
        return false;
    }

private:
    std::function<bool(const QWidget &)> m_watched;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    int m_frames = 0;
};

void deskFloodLongestPause(benchmark::State &state)
{
    const int batches = int(state.range(0));
    const bool writing = state.range(1) != 0;
    for (auto _ : state) {
        FloodedRoom flooded;
        // Room for one more note, the one being written.
        if (!flooded.open(59)) {
            state.SkipWithError("no loopback port");
            return;
        }
        AppEnvironment env = flooded.environment();
        auto modelPointer = std::make_shared<QPointer<AppModel>>();
        QuilletApp::plugInto(env, modelPointer, nullptr);
        AppModel model(std::move(env));
        *modelPointer = &model;
        model.start();
        if (!flooded.connected(model)) {
            state.SkipWithError("the model did not connect");
            return;
        }
        auto app = std::make_unique<QuilletApp>(model);
        // The windows' first layout and paint, and the board window's
        // entrance, are not what is measured.
        FrameWatch firstFrame([](const QWidget &window) { return qobject_cast<const EditorWindow *>(&window); });
        firstFrame.start();
        app->editorWindow().open();
        const auto boardView = [&] { return app->editorWindow().findChild<BoardEditorView *>(); };
        if (!spinUntil(
                [&] {
                    return firstFrame.frames() > 0 && boardView() &&
                           !boardView()->animationDriver().isRunning(AnimationDriver::Cadence::frame);
                },
                60'000)) {
            state.SkipWithError("the board window never drew its first frame");
            return;
        }
        // With a note being written all through the flood, a key every 120 ms,
        // the board greyed under it.
        QTimer typing;
        if (writing) {
            model.requestQuickNote();
            // The note's page up, over the note, with the keyboard.
            auto *view = boardView();
            const bool pageUp = view && spinUntil(
                                            [&] {
                                                const NoteEditingOverlay *overlay = view->noteOverlay();
                                                return overlay && overlay->showsComposer() &&
                                                       QApplication::focusWidget() != nullptr;
                                            },
                                            60'000);
            if (!pageUp || !view->editor().editing()) {
                state.SkipWithError("no note opened for writing");
                return;
            }
            QObject::connect(&typing, &QTimer::timeout, [] {
                if (QWidget *keys = QApplication::focusWidget())
                    QTest::keyClick(keys, Qt::Key_A);
            });
            typing.start(120);
        }

        FrameWatch boardFrames([](const QWidget &window) { return qobject_cast<const EditorWindow *>(&window); });
        FrameWatch desktopFrames(
            [](const QWidget &window) { return qobject_cast<const DesktopBoardWindow *>(&window); });
        // The machine is busy with other work all through the flood.
        quillet::test::LoadedMachine busy;
        PauseWatch pauses;
        boardFrames.start();
        desktopFrames.start();
        QElapsedTimer flood;
        flood.start();
        // Relayed as the room takes them, for as long as the other computer sends.
        const std::optional<Board> roomBoard = flooded.send(batches, false);
        const bool caughtUp =
            roomBoard && spinUntil([&] { return model.board().items == roomBoard->items; }, 600'000);
        const double seconds = double(flood.elapsed()) / 1000;
        const qint64 longestPause = pauses.longest();
        const qint64 boardGap = boardFrames.longest(), desktopGap = desktopFrames.longest();
        if (!caughtUp) {
            state.SkipWithError("the board never became the room's");
            return;
        }
        state.counters["longest_pause_ms"] = double(longestPause);
        state.counters["longest_pause_ended_s"] = pauses.longestEndedAt();
        state.counters["board_window_frame_gap_ms"] = double(boardGap);
        state.counters["desktop_frame_gap_ms"] = double(desktopGap);
        state.counters["board_window_frames"] = boardFrames.frames();
        state.counters["caught_up_s"] = seconds;
        app.reset();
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

BENCHMARK(deskFloodLongestPause)
    ->ArgNames({"batches", "writing"})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({20000, 1})
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

int main(int argc, char **argv)
{
    // A line per message would cost more than the flood itself.
    QLoggingCategory::setFilterRules(QStringLiteral("com.hallowby.plimsy.*.debug=false"));
    return quillet::bench::runWithApplication(argc, argv);
}
