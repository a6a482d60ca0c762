// The note composer page's first ready after a note is opened for writing:
// from making the web view to the page having loaded and taken the note's
// document, with the web profile already warm (one page loaded before).
#include "../support/gui_benchmark_main.h"
#include "app/composers/composer_controller.h"
#include "app/composers/note_composer_view.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillet;

namespace {

void waitUntilLoaded(const NoteComposerView &view)
{
    QElapsedTimer waited;
    waited.start();
    while (!view.isLoaded() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void composerFirstReady(benchmark::State &state)
{
    ComposerController controller;
    const PMNode note =
        PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("milk, eggs, bread"))})});
    {
        NoteComposerView warm(&controller, {});
        warm.present(note, QStringLiteral("#f4bfcb"), 1.6);
        waitUntilLoaded(warm);
    }
    for (auto _ : state) {
        auto view = std::make_unique<NoteComposerView>(&controller, NoteComposerView::Handlers{});
        view->resize(448, 448);
        view->present(note, QStringLiteral("#f4bfcb"), 1.6);
        waitUntilLoaded(*view);
        if (!view->isLoaded())
            state.SkipWithError("the page never loaded");
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(composerFirstReady)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return quillet::bench::runWithApplication(argc, argv);
}
