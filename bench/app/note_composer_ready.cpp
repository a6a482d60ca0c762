// The note composer page's first ready after a note is opened for writing:
// from making the web view to the page having loaded and taken the note's
// document, with the web profile already warm (one page loaded before).
// And the UI thread's part of giving a loaded page the picture under it, as
// every note opened for writing does, beside the wait until the page has it.
#include "../support/gui_benchmark_main.h"
#include "app/composers/composer_controller.h"
#include "app/composers/note_composer_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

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

// What lies under a note's page: a board's background, grainy as a photo, the
// paper of the note and a few lines of writing around it.
QImage boardUnderNote(int side, quint32 seed)
{
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    QLinearGradient ground(0, 0, side, side);
    ground.setColorAt(0, QColor(0x6d, 0x8f, 0xb8));
    ground.setColorAt(1, QColor(0xe8, 0xc3, 0x9e));
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), ground);
    QRandomGenerator grain(seed);
    for (int i = 0; i < side * side / 8; ++i) {
        painter.setPen(QColor(0, 0, 0, int(grain.bounded(24))));
        painter.drawPoint(int(grain.bounded(side)), int(grain.bounded(side)));
    }
    painter.fillRect(picture.rect().adjusted(side / 10, side / 10, -side / 10, -side / 10),
                     QColor(0xf4, 0xbf, 0xcb));
    painter.setPen(Qt::black);
    painter.drawText(picture.rect().adjusted(side / 8, side / 8, -side / 8, -side / 8), Qt::TextWordWrap,
                     QStringLiteral("milk, eggs, bread and the café on friday at eight"));
    return picture;
}

// The UI thread's time in setUnderPage for a fresh picture, on a loaded page
// (the iteration time), and the wall time until the page has been sent it
// ("held_ms").
void underPageGiven(benchmark::State &state)
{
    ComposerController controller;
    NoteComposerView view(&controller, {});
    view.resize(448, 448);
    view.present(PMNode::emptyDoc(), QStringLiteral("#f4bfcb"), 1.6);
    waitUntilLoaded(view);
    if (!view.isLoaded()) {
        state.SkipWithError("the page never loaded");
        return;
    }
    const int side = int(state.range(0));
    std::vector<QImage> pictures{boardUnderNote(side, 1), boardUnderNote(side, 2)};
    double held = 0;
    size_t turn = 0;
    for (auto _ : state) {
        const QImage &picture = pictures[turn++ % pictures.size()];
        QElapsedTimer clock;
        clock.start();
        view.setUnderPage(picture);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        while (!view.holdsUnderPage() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        held += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["held_ms"] = benchmark::Counter(held / double(state.iterations()));
}

} // namespace

BENCHMARK(underPageGiven)->Arg(448)->Arg(896)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(composerFirstReady)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return quillet::bench::runWithApplication(argc, argv);
}
