// The UI thread's part of each key typed into a note on a full board: the
// change the note's page reports is staged into the draft, the board is
// projected afresh with it and the note goes back to its overlay. Counted
// as keys a second the UI thread could take; and how many scripts each key
// sends back to the page that typed it.

#include "../support/gui_benchmark_main.h"
#include "../support/note_board.h"
#include "../support/spin_until.h"
#include "app/composers/note_composer_view.h"
#include "app/composers/note_editing_overlay.h"
#include "app/editor/board_editor_view.h"
#include "app/model/app_model.h"
#include "core/model/board_constants.h"
#include "core/model/wire.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quillet;

namespace {

void keysIntoANote(benchmark::State &state)
{
    QTemporaryDir dir;
    AppEnvironment env;
    env.paths = AppPaths{dir.filePath(QStringLiteral("data"))};
    env.defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
    AppModel model(env);
    model.adopt(boardOfNotes(BoardSpec::maxLiveItems - 1)); // one place left, for the note written
    BoardEditorView window(model);
    window.resize(1216, 820);
    window.show();
    model.requestQuickNote();
    NoteComposerView *page = nullptr;
    if (!spinUntil(
            [&] {
                page = window.noteOverlay() ? window.noteOverlay()->composer() : nullptr;
                return page && page->holdsDocument();
            },
            30000)) {
        state.SkipWithError("the note's page never took the note");
        return;
    }
    QSignalSpy sent(page, &NoteComposerView::scriptSent);
    QString text = QStringLiteral("milk, eggs, bread and the café on friday at eight by the river; ");
    for (auto _ : state) {
        text += QChar(char16_t(u'a' + text.size() % 26));
        const PMNode typed = PMNode::doc({PMNode::paragraph({PMNode::textNode(text)})});
        page->receive(QJsonObject{{QStringLiteral("type"), QStringLiteral("docChanged")},
                                  {QStringLiteral("pm"), typed.toJson()}});
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["scripts_back_per_key"] = double(sent.count()) / double(state.iterations());
}

} // namespace

BENCHMARK(keysIntoANote)->Unit(benchmark::kMicrosecond)->Iterations(400);

int main(int argc, char **argv)
{
    return quillet::bench::runWithApplication(argc, argv);
}
