// Speed of the editor window at 1216 × 820 on a full board: one mouse-move
// event of an item drag with the repaint of what changed, and what the window
// open and still costs in timer wake-ups over ten seconds, with the board's
// ambient motion allowed (the backdrop breathes while it is seen) and with it
// off (reduce motion, or low power, which the same rule reads).

#include "../support/gui_benchmark_main.h"
#include "../support/note_board.h"
#include "../support/spin_until.h"
#include "app/composers/note_composer_view.h"
#include "app/editor/board_editor_view.h"
#include "app/model/app_model.h"
#include "core/logic/board_logic.h"
#include "core/model/board_constants.h"
#include "core/model/wire.h"
#include "widgets/board/board_view.h"
#include "widgets/support/animation_driver.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

using namespace quillet;

namespace {

struct Editor {
    explicit Editor(bool reduceMotion = false)
    {
        AppEnvironment env;
        env.paths = AppPaths{dir.filePath(QStringLiteral("data"))};
        env.defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        model = std::make_unique<AppModel>(env);
        model->adopt(boardOfNotes(BoardSpec::maxLiveItems));
        window = std::make_unique<BoardEditorView>(*model);
        window->setReduceMotion(reduceMotion);
        // Shown (on the offscreen platform): a window that is not exposed
        // counts as unseen, and an unseen board runs nothing at all.
        window->show();
        settle();
    }
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QWidget *viewport = window->board().viewport();
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }

    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<BoardEditorView> window;
};

void BM_DragAcrossFullBoard(benchmark::State &state)
{
    Editor editor;
    BoardView &view = editor.window->board();
    const BoardItem top = editor.model->board().itemsByZ().back();
    const QPointF start = view.mapFromScene(top.center);
    editor.mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        const double t = (step++ % 400) / 400.0;
        editor.mouse(QEvent::MouseMove, start + QPointF(-600 * t, 300 * t), Qt::LeftButton);
        editor.settle(); // paints what the move dirtied
    }
    editor.mouse(QEvent::MouseButtonRelease, start, Qt::NoButton);
}
BENCHMARK(BM_DragAcrossFullBoard)->Unit(benchmark::kMillisecond);

// Counts the timer events delivered anywhere while the window stands still.
class TimerCounter final : public QObject {
public:
    int timers = 0;
    // Those of the board's ambient cadence (its animation driver's 12 fps timer).
    int ambient = 0;
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            ++timers;
            if (auto *timer = qobject_cast<QTimer *>(receiver);
                timer && timer->interval() == AnimationDriver::ambientPeriodMs)
                ++ambient;
            if (qEnvironmentVariableIsSet("QUILLET_BENCH_WHO"))
                qInfo("timer: %s (parent %s) at %lld ms", receiver->metaObject()->className(),
                      receiver->parent() ? receiver->parent()->metaObject()->className() : "none",
                      static_cast<long long>(QDateTime::currentMSecsSinceEpoch() % 100000));
        }
        return false;
    }
};

void BM_StillEditorTenSeconds(benchmark::State &state)
{
    const bool ambient = state.range(0) != 0;
    Editor editor(!ambient);
    // Measured once the opening has settled: no spring moving, and the page
    // loaded ahead for the next note up (its loading is the opening's).
    spinUntil([&] {
        const NoteComposerView *page = editor.window->pageAhead();
        return !editor.window->animationDriver().isRunning(AnimationDriver::Cadence::frame) &&
               (!page || page->isLoaded());
    });
    editor.settle();
    TimerCounter counter;
    qApp->installEventFilter(&counter);
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    qApp->removeEventFilter(&counter);
    // The benchmark's own ten-second timer is not the window's.
    state.counters["timer_wakes"] = counter.timers - 1;
    state.counters["editor_wakes"] = counter.timers - 1 - counter.ambient;
}
BENCHMARK(BM_StillEditorTenSeconds)
    ->ArgName("ambient")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return quillet::bench::runWithApplication(argc, argv);
}
