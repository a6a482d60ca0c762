// Writing a note as a person does: real keys into the real composer page,
// in the editor window that carries the board's commands.
#include "editor_fixture.h"

#include "app/composers/composer_scripts.h"
#include "app/composers/format_bar.h"
#include "app/composers/note_composer_view.h"
#include "app/composers/note_editing_overlay.h"
#include "app/composers/note_page_host.h"
#include "app/editor/board_editor_view.h"
#include "app/editor/send_seal.h"
#include "app/shell/editor_window.h"
#include "core/model/note_payload.h"
#include "core/support/task_handle.h"
#include "design/paper.h"
#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/render_folder.h"
#include "support/slow_note_page.h"
#include "widgets/board/board_fixtures.h"
#include "widgets/board/board_view.h"
#include "widgets/support/animation_driver.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

namespace quillet::test {
namespace {

// A GUI thread busy with other work, as on a loaded machine: of every 20 ms,
// 15 go elsewhere. (The next stretch is armed only after the last one ends:
// a repeating timer shorter than its stretch would be due again at once and
// leave the thread no time at all.)
class BusyLoop {
public:
    BusyLoop()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QThread::msleep(15); // the load itself, not a wait for anything
            m_timer.start();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// Types as a fast typist does, one key every 5 ms or so (a stated pace),
// while the thread goes on with its other work between keys; letters beyond
// ASCII come with their own key codes.
void type(QWidget *keys, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(keys, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, keys, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
        keepPace(5);
    }
}

// A note's text, for a failure message: what the person would see kept.
std::string textOf(const std::optional<PMNode> &document)
{
    return document ? "kept: \"" + document->plainText().toStdString() + '"' : "nothing kept";
}

PMNode doc(std::vector<PMNode> runs)
{
    return PMNode::doc({PMNode::paragraph(std::move(runs))});
}

struct NoteWriting : ::testing::Test, EditorFixture {
    NoteWriting()
    {
        view = new BoardEditorView(*model, sleeper, haptics);
        window.setContent(view);
        // As the app wires the window's commands: Ctrl+Return is "send".
        QObject::connect(&window.commands(), &BoardCommandActions::triggered, [this](BoardCommand command) {
            if (command == BoardCommand::send)
                ++sendsAsked;
        });
        window.commands().update(BoardCommandState{.hasStagedOps = true});
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
    }

    ~NoteWriting() override
    {
        QCoreApplication::processEvents();
        sleeper->advance(2);
        QCoreApplication::processEvents();
    }

    NoteEditingOverlay *overlay() const { return view->noteOverlay(); }

    // The window has been open a moment: a page loaded ahead for the next
    // note waits, up and ready for it.
    bool untilAPageWaits()
    {
        return runUntil([&] { return view->pageAhead() && view->pageAhead()->isLoaded(); }, 20000);
    }

    // Every note's page has had its last word: no writing overlay is left,
    // the open one's or one still landing.
    bool untilEveryPageHasHadItsLastWord()
    {
        return runUntil([&] { return view->findChildren<NoteEditingOverlay *>().isEmpty(); }, 60000);
    }

    // Runs until `condition` holds, moving the editor's clock on only as far
    // as a closing flight takes to land: the bounds on the waits for a page
    // stay far off, so what ends the wait is the page's own answer.
    bool untilLanded(const std::function<bool()> &condition, int timeoutMs)
    {
        double moved = 0;
        return runUntil(
            [&] {
                if (moved < 1) {
                    pass(0.1);
                    moved += 0.1;
                }
                return condition();
            },
            timeoutMs);
    }

    // The open note's page: made once its flight has launched, when none
    // was loaded ahead.
    NoteComposerView *pageOnceLaunched()
    {
        pass(NoteEditingOverlay::launchDelay);
        EXPECT_TRUE(runUntil([&] { return overlay() && overlay()->composer(); }, 5000));
        return overlay() ? overlay()->composer() : nullptr;
    }

    // The composer is up and has the keyboard: where a person's keys go.
    QWidget *composerKeys()
    {
        pass(0.5);
        EXPECT_TRUE(runUntil(
            [&] {
                QWidget *focused = QApplication::focusWidget();
                return overlay() && focused && overlay()->composer()->focusProxy() == focused;
            },
            20000));
        return QApplication::focusWidget();
    }

    // The edit has ended: its outcome is in the draft and the note is back.
    void finishEdit()
    {
        ASSERT_TRUE(runUntil([&] { return overlay() && overlay()->isResolved(); }, 30000));
        pass(0.48);
        ASSERT_TRUE(runUntil([&] { return !view->editor().editing(); }, 5000));
    }

    // What sending the draft gives the other person: the note's last staged
    // version, else the note as the board holds it. (Read from the draft, not
    // sent: this model's clock runs ahead of the editor's, so a new note would
    // count as expired there and be dropped.)
    std::optional<PMNode> keptDocument(const QUuid &id)
    {
        std::optional<PMNode> kept;
        if (const BoardItem *live = model->board().item(id); live && live->payload.note())
            kept = live->payload.note()->pm;
        for (const Op &op : draft().draftOps())
            if (const Op::Upsert *upsert = op.asUpsert();
                upsert && upsert->item.id == id && upsert->item.payload.note())
                kept = upsert->item.payload.note()->pm;
        return kept;
    }

    EditorWindow window;
    BoardEditorView *view = nullptr;
    int sendsAsked = 0;
};

const QString wrapping = QStringLiteral(
    "hello from Mira - dinner at the café on friday? see you at eight by the river, über early");

TEST_F(NoteWriting, KeepsEveryKeyTypedUpToTheCommitKey)
{
    model->requestQuickNote();
    const QUuid id = view->editor().editing()->id;
    QWidget *keys = composerKeys();
    ASSERT_NE(keys, nullptr);
    {
        BusyLoop busy;
        // A burst with no pause, a mark toggled mid-line, and the commit key
        // right after the last key while the loop is busy.
        type(keys, wrapping);
        QTest::keyClick(keys, Qt::Key_B, Qt::ControlModifier);
        type(keys, QStringLiteral(" yes!"));
        QTest::keyClick(keys, Qt::Key_Return, Qt::ControlModifier);
        finishEdit();
    }
    EXPECT_EQ(sendsAsked, 0); // Ctrl+Return puts the note up; it does not send
    const PMNode typed =
        doc({PMNode::textNode(wrapping),
             PMNode::textNode(QStringLiteral(" yes!"), std::vector<PMMark>{PMMark::bold()})});
    EXPECT_EQ(at(id)->payload.note()->pm, typed) << textOf(at(id)->payload.note()->pm);
    EXPECT_EQ(keptDocument(id), typed) << textOf(keptDocument(id));
}

// The keyboard can be back on the board a moment while a note is open (the
// note opening as a key is on its way, a click beside the page): every key
// is still the note's, Ctrl+Return included, which puts the note up rather
// than sending the board.
TEST_F(NoteWriting, KeysThatReachTheBoardWhileANoteIsOpenGoIntoTheNote)
{
    model->requestQuickNote();
    const QUuid id = view->editor().editing()->id;
    QWidget *board = &view->board();
    type(board, QStringLiteral("at "));
    QWidget *keys = composerKeys();
    ASSERT_NE(keys, nullptr);
    type(keys, QStringLiteral("the "));
    type(board, QStringLiteral("shop"));
    QTest::keyClick(board, Qt::Key_Return, Qt::ControlModifier);
    finishEdit();
    EXPECT_EQ(sendsAsked, 0);
    EXPECT_EQ(textOf(keptDocument(id)), textOf(doc({PMNode::textNode(QStringLiteral("at the shop"))})));
}

// The page is the author of what is typed into it: each change it reports is
// staged into the draft, and the note the model hands back with it is not
// presented to the page again (a script per key into a page busy with the
// keys). A change the app makes to the note (its text set, its paper cycled)
// still reaches the page.
TEST_F(NoteWriting, ThePagesOwnTextIsStagedWithoutBeingPresentedBackToIt)
{
    model->requestQuickNote();
    const QUuid id = view->editor().editing()->id;
    QWidget *keys = composerKeys();
    ASSERT_NE(keys, nullptr);
    NoteComposerView *page = overlay()->composer();
    ASSERT_TRUE(runUntil([&] { return page->holdsDocument(); }, 20000));
    QSignalSpy sent(page, &NoteComposerView::scriptSent);
    // What presents the note to the page: its paper, its scale, its document.
    const auto presented = [&] {
        QStringList scripts;
        for (const QList<QVariant> &each : sent) {
            const QString script = each.at(0).toString();
            for (const char *presenting : {"setPaper(", "setDoc(", "--note-size"})
                if (script.contains(QLatin1String(presenting)))
                    scripts << script;
        }
        return scripts;
    };

    type(keys, QStringLiteral("milk"));
    const PMNode typed = doc({PMNode::textNode(QStringLiteral("milk"))});
    ASSERT_TRUE(runUntil([&] { return keptDocument(id) == typed; }, 20000)) << textOf(keptDocument(id));
    ASSERT_TRUE(runUntil([&] { return page->acknowledged().seq == page->entriesJournaled(); }, 20000));
    EXPECT_TRUE(presented().isEmpty())
        << "the page was given back the text it wrote: " << presented().join(u'\n').left(300).toStdString();

    // The app sets the note's text: the page takes it.
    const PMNode set = doc({PMNode::textNode(QStringLiteral("eggs"))});
    view->editor().changeDocument(id, set);
    ASSERT_TRUE(runUntil([&] { return page->holdsDocument() && page->pushedDocument() == set; }, 20000));
    EXPECT_EQ(presented().filter(QStringLiteral("setDoc(")).size(), 1);

    // The app cycles the paper: the page takes it.
    sent.clear();
    view->editor().cyclePaper(id);
    const QString paper = Paper::hex(at(id)->payload.note()->paper);
    EXPECT_TRUE(runUntil(
        [&] {
            return std::any_of(sent.begin(), sent.end(), [&](const QList<QVariant> &each) {
                return each.at(0).toString() == ComposerScripts::paper(paper);
            });
        },
        5000))
        << "the page never took the paper " << paper.toStdString();
}

TEST_F(NoteWriting, EachWayOfClosingKeepsOrTakesBackWhatThePageHolds)
{
    struct Case {
        const char *name;
        std::function<void(NoteWriting &, QWidget *keys)> close;
        bool kept;
    };
    const std::vector<Case> cases{
        {"escape in the page", [](NoteWriting &, QWidget *keys) { QTest::keyClick(keys, Qt::Key_Escape); },
         false},
        {"a click on the dimmed board",
         [](NoteWriting &t, QWidget *) { QTest::mouseClick(t.overlay(), Qt::LeftButton, {}, QPoint(8, 8)); },
         true},
        {"the window closed", [](NoteWriting &t, QWidget *) { t.window.close(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.show();
        const QUuid id = QUuid::createUuid();
        const PMNode before = doc({PMNode::textNode(QStringLiteral("milk"))});
        live({itemOf(NotePayload{before, QStringLiteral("butter"), QStringLiteral("pin1"), std::nullopt},
                     {400, 300}, 1, id)});
        view->editor().openEditor(*model->board().item(id), false, std::nullopt);
        QWidget *keys = composerKeys();
        ASSERT_NE(keys, nullptr);
        {
            BusyLoop busy;
            type(keys, QStringLiteral(", eggs and flour"));
            c.close(*this, keys);
            finishEdit();
        }
        const PMNode expected =
            c.kept ? doc({PMNode::textNode(QStringLiteral("milk, eggs and flour"))}) : before;
        // Change messages still on their way when the edit closed change nothing.
        runToSeeNothingMoreComes(300);
        EXPECT_EQ(at(id)->payload.note()->pm, expected) << textOf(at(id)->payload.note()->pm);
        EXPECT_EQ(keptDocument(id), expected) << textOf(keptDocument(id));
    }
}

// Pages that take their time over every key, as pages on a busy machine do:
// each key holds the page's process for `ms`, so the keys typed meanwhile
// queue on their way to it, and its answers come seconds after the keys.
// Every page loaded from now on, and the one a note has now.
class SlowPages {
public:
    explicit SlowPages(int ms)
        : m_script(
              slowNoteEntries(ms))
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("slow keys"));
        script.setSourceCode(m_script);
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setWorldId(QWebEngineScript::MainWorld);
        QWebEngineProfile::defaultProfile()->scripts()->insert(script);
    }
    ~SlowPages()
    {
        QWebEngineScriptCollection *scripts = QWebEngineProfile::defaultProfile()->scripts();
        for (const QWebEngineScript &script : scripts->find(QStringLiteral("slow keys")))
            scripts->remove(script);
    }
    void slowDown(NoteComposerView *page) const
    {
        if (page && page->isLoaded())
            page->page()->runJavaScript(m_script);
    }

private:
    QString m_script;
};

// Every way a note is put away while its page is slow, keys typed the moment
// it opened: the keys reach the note whole, in order; the note is kept or
// taken back as the person asked, and each note keeps its own text.
TEST_F(NoteWriting, KeysTypedAtOnceIntoASlowPageAreKeptHoweverTheNoteIsPutAway)
{
    struct Case {
        const char *name;
        std::function<void(NoteWriting &, QWidget *keys)> close;
        bool kept;
    };
    const auto clickAt = [](double fx, int dx, double fy, int dy) {
        return [=](NoteWriting &t, QWidget *) {
            NoteEditingOverlay *open = t.overlay();
            QTest::mouseClick(open, Qt::LeftButton, {},
                              QPoint(int(open->width() * fx) + dx, int(open->height() * fy) + dy));
        };
    };
    const std::vector<Case> cases{
        {"the commit key",
         [](NoteWriting &, QWidget *keys) { QTest::keyClick(keys, Qt::Key_Return, Qt::ControlModifier); },
         true},
        {"escape", [](NoteWriting &, QWidget *keys) { QTest::keyClick(keys, Qt::Key_Escape); }, false},
        {"a click on the board 40 px in from the left", clickAt(0, 40, 0.5, 0), true},
        {"a click on the board 60 px in from the right, 40 px up", clickAt(1, -60, 1, -40), true},
        {"the window closed", [](NoteWriting &t, QWidget *) { t.window.close(); }, true},
        {"another quick note asked for", [](NoteWriting &t, QWidget *) { t.model->requestQuickNote(); },
         true},
    };
    const QString words = QStringLiteral("buy milk and the red scarf");
    const SlowPages slow(40);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        model->requestQuickNote();
        QCoreApplication::processEvents();
        ASSERT_NE(overlay(), nullptr);
        const QUuid id = view->editor().editing()->id;
        slow.slowDown(overlay()->composer());
        QWidget *keys = QApplication::focusWidget();
        ASSERT_NE(keys, nullptr);
        type(keys, words);
        pass(0.5); // the composer is up, the page still at its first keys
        c.close(*this, QApplication::focusWidget());
        // The note is on its way back at once.
        const auto writesIt = [&] {
            return view->editor().isWriting() && view->editor().editing()->id == id;
        };
        EXPECT_FALSE(writesIt());
        ASSERT_TRUE(untilLanded(
            [&] {
                const bool open = view->editor().editing() && view->editor().editing()->id == id;
                return !draft().isKeeping() && !open;
            },
            30000));
        if (c.kept) {
            ASSERT_NE(at(id), nullptr);
            EXPECT_EQ(at(id)->payload.note()->pm.plainText().toStdString(), words.toStdString());
            EXPECT_EQ(keptDocument(id)->plainText().toStdString(), words.toStdString());
        } else {
            EXPECT_EQ(at(id), nullptr) << "a new note taken back is gone";
        }
        // Whatever opened meanwhile is put away empty, and the next case starts afresh.
        if (view->editor().editing()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            ASSERT_TRUE(untilLanded(
                [&] {
                    return !view->editor().editing();
                },
                30000));
        }
        draft().discardDraft();
    }
    EXPECT_EQ(sendsAsked, 0);
}

// Two long notes written one after the other on a slow page, each put up
// with Ctrl+Return, and Ctrl+Return once more at once to send: both go out
// whole, each in its own note, in one send.
TEST_F(NoteWriting, TwoNotesInARowThenSendKeepEveryWordInItsOwnNote)
{
    int sendsDone = 0;
    QObject::connect(&window.commands(), &BoardCommandActions::triggered,
                     [this, &sendsDone](BoardCommand command) {
                         if (command != BoardCommand::send)
                             return;
                         auto task = spawn([this, &sendsDone](CancellationToken) -> QCoro::Task<> {
                             co_await model->sendDraft();
                             ++sendsDone;
                         });
                         Q_UNUSED(task);
                     });
    const QString first =
        QStringLiteral("a long one first: hello from Mira - dinner on friday? see you at eight "
                       "at the little place by the river, bring the red scarf");
    const QString second = QStringLiteral("and a second note right after it");
    // What each send takes: the draft as it stood the moment it went (the
    // notes may be whole in it before the send is asked for).
    std::vector<Op> taken;
    QObject::connect(&draft(), &EditorModel::draftOpsChanged, [&] {
        if (!draft().draftOps().empty())
            taken = draft().draftOps();
    });
    std::vector<QUuid> ids;
    const SlowPages slow(30);
    for (const QString &text : {first, second}) {
        model->requestQuickNote();
        QCoreApplication::processEvents();
        ASSERT_NE(overlay(), nullptr);
        ids.push_back(view->editor().editing()->id);
        slow.slowDown(overlay()->composer());
        type(QApplication::focusWidget(), text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        pass(0.05);
    }
    EXPECT_NE(ids[0], ids[1]);
    const qint64 sendsBefore = draft().sendGeneration();
    // Send, at once: the notes are still being kept.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sendsAsked, 1);
    EXPECT_TRUE(draft().isKeeping());
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->sendWaitsForKeeping());
    EXPECT_EQ(view->seal().badge(), SendSeal::Badge::clock) << "the seal shows the send waiting";
    ASSERT_TRUE(untilLanded(
        [&] {
            return !draft().isKeeping() && draft().draftOps().empty();
        },
        60000));
    EXPECT_FALSE(model->sendWaitsForKeeping());
    EXPECT_EQ(draft().sendGeneration(), sendsBefore + 1) << "one send";
    const auto sentText = [&](const QUuid &id) {
        std::string text = "(not sent)";
        for (const Op &op : taken)
            if (const Op::Upsert *upsert = op.asUpsert();
                upsert && upsert->item.id == id && upsert->item.payload.note())
                text = upsert->item.payload.note()->pm.plainText().toStdString();
        return text;
    };
    EXPECT_EQ(sentText(ids[0]), first.toStdString());
    EXPECT_EQ(sentText(ids[1]), second.toStdString());
    EXPECT_EQ(sendsAsked, 1) << "no second press";
}

// Keys as the window system hands them over: each to whatever has the
// keyboard when it comes, nothing between them but the events they make.
void burst(const QString &text)
{
    for (const QChar c : text) {
        QWidget *keys = QApplication::focusWidget();
        ASSERT_NE(keys, nullptr);
        if (c == QLatin1Char('\n'))
            QTest::keyClick(keys, Qt::Key_Return);
        else if (c == QLatin1Char('\b'))
            QTest::keyClick(keys, Qt::Key_Backspace);
        else if (c.unicode() < 0x80)
            QTest::keyClick(keys, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, keys, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
        QCoreApplication::processEvents();
    }
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Pages whose loading holds their process `ms` (a busy machine's first
// page): every page loaded from now on.
class SlowLoadingPages {
public:
    explicit SlowLoadingPages(int ms)
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("slow loading"));
        script.setSourceCode(QStringLiteral("{ const end = Date.now() + %1; while (Date.now() < end) {} }").arg(ms));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        QWebEngineProfile::defaultProfile()->scripts()->insert(script);
    }
    ~SlowLoadingPages()
    {
        QWebEngineScriptCollection *scripts = QWebEngineProfile::defaultProfile()->scripts();
        for (const QWebEngineScript &script : scripts->find(QStringLiteral("slow loading")))
            scripts->remove(script);
    }
};

// While the note's page is still loading, keys, an input method's commit
// made at the widget that holds the keyboard (a dead key's accented letter)
// and a click on the format bar's B land in the note in the order they were
// made: "ab", "é", bold on, then "cd" in bold.
TEST_F(NoteWriting, KeysAnInputMethodsCommitAndABarClickWhileThePageLoadsLandInOrder)
{
    SlowLoadingPages slow(4000);
    model->requestQuickNote();
    QCoreApplication::processEvents();
    ASSERT_NE(overlay(), nullptr);
    const QUuid id = view->editor().editing()->id;
    NoteComposerView *page = pageOnceLaunched();
    ASSERT_NE(page, nullptr);
    pass(0.5); // the composer shows, the format bar with it
    ASSERT_TRUE(overlay()->formatBar()->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), overlay()) << "the keyboard is the overlay's until the page holds the note";

    burst(QStringLiteral("ab"));
    QWidget *keys = QApplication::focusWidget();
    ASSERT_TRUE(keys->inputMethodQuery(Qt::ImEnabled).toBool()) << "no input method can start here";
    const QRect caret = keys->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(QRectF(overlay()->noteRect()).contains(caret)) << "the candidates would open away from the note";
    QCoreApplication::processEvents();
    const QImage before = overlay()->grab().toImage();
    QInputMethodEvent composing(QStringLiteral("e"), {});
    QCoreApplication::sendEvent(keys, &composing);
    QCoreApplication::processEvents();
    EXPECT_NE(overlay()->grab().toImage(), before) << "what the input method composes does not show";
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("é"));
    QCoreApplication::sendEvent(keys, &committed);
    QCoreApplication::processEvents();
    EXPECT_GT(keys->inputMethodQuery(Qt::ImCursorRectangle).toRect().x(), caret.x())
        << "the caret's rectangle did not follow the text";

    QTest::mouseClick(overlay()->formatBar()->toggles()[0], Qt::LeftButton);
    burst(QStringLiteral("cd"));
    ASSERT_FALSE(page->holdsDocument()) << "the page loaded before the test was done: it says nothing";
    press(Qt::Key_Return, Qt::ControlModifier);
    finishEdit();
    EXPECT_EQ(keptDocument(id), doc({PMNode::textNode(QStringLiteral("abé")),
                                     PMNode::textNode(QStringLiteral("cd"), std::vector<PMMark>{PMMark::bold()})}))
        << textOf(keptDocument(id));
}

// A note kept and sent at once into a slow page, the next note opened and
// begun before the first is in: the send waits for the first and takes it
// whole; the note being written stays for the send after it is put up,
// which takes it whole. Each note goes once.
TEST_F(NoteWriting, ASendWaitingForANoteLeavesTheNoteBeingWrittenForItsOwnSend)
{
    QObject::connect(&window.commands(), &BoardCommandActions::triggered, [this](BoardCommand command) {
        if (command != BoardCommand::send)
            return;
        auto task = spawn([this](CancellationToken) -> QCoro::Task<> { co_await model->sendDraft(); });
        Q_UNUSED(task);
    });
    // Every send, with the notes it took: their texts by id.
    std::vector<std::map<QUuid, std::string>> sends;
    // The draft before its last change (a send's taking it) and after.
    std::vector<Op> before, now;
    QObject::connect(&draft(), &EditorModel::draftOpsChanged, [&] {
        before = std::exchange(now, draft().draftOps());
    });
    QObject::connect(&draft(), &EditorModel::sendGenerationChanged, [&] {
        std::map<QUuid, std::string> notes;
        for (const Op &op : before)
            if (const Op::Upsert *upsert = op.asUpsert(); upsert && upsert->item.payload.note())
                notes[upsert->item.id] = upsert->item.payload.note()->pm.plainText().toStdString();
        for (const Op &op : now) // what the send left staged
            if (const auto id = op.itemId())
                notes.erase(*id);
        sends.push_back(notes);
    });
    const QString first = QStringLiteral("the first note, kept and sent at once into a slow page");
    const QString second = QStringLiteral("and the second one");
    const SlowPages slow(40);

    model->requestQuickNote();
    QCoreApplication::processEvents();
    ASSERT_NE(overlay(), nullptr);
    const QUuid firstId = view->editor().editing()->id;
    slow.slowDown(overlay()->composer());
    type(QApplication::focusWidget(), first);
    press(Qt::Key_Return, Qt::ControlModifier); // kept
    press(Qt::Key_Return, Qt::ControlModifier); // sent, once it is in
    ASSERT_TRUE(draft().isKeeping()) << "the first note's page answered before the next note opened";

    model->requestQuickNote();
    QCoreApplication::processEvents();
    ASSERT_NE(overlay(), nullptr);
    const QUuid secondId = view->editor().editing()->id;
    ASSERT_NE(firstId, secondId);
    type(QApplication::focusWidget(), second.left(7));
    ASSERT_TRUE(untilLanded(
        [&] {
            return !draft().isKeeping() && !sends.empty();
        },
        60000));
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0], (std::map<QUuid, std::string>{{firstId, first.toStdString()}}))
        << "the first send takes the first note alone";

    type(QApplication::focusWidget(), second.mid(7));
    press(Qt::Key_Return, Qt::ControlModifier);
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(untilLanded(
        [&] {
            return !draft().isKeeping() && sends.size() >= 2;
        },
        60000));
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1], (std::map<QUuid, std::string>{{secondId, second.toStdString()}}));
}

// One page taking `ms` over every key from now on (or from when it has
// loaded), whatever other pages do.
void slowDown(NoteComposerView *page, int ms)
{
    ASSERT_NE(page, nullptr);
    const QString script = slowNoteEntries(ms);
    if (page->isLoaded())
        page->page()->runJavaScript(script);
    else
        QObject::connect(page, &QWebEngineView::loadFinished, page,
                         [page, script] { page->page()->runJavaScript(script); });
}

// Every page of `view` taking `ms` over every key: the one loaded now, and
// each fresh page made in its place from when it has loaded.
void slowDownEveryPage(NoteComposerView *view, int ms)
{
    ASSERT_NE(view, nullptr);
    const QString script = slowNoteEntries(ms);
    if (view->isLoaded())
        view->page()->runJavaScript(script);
    QObject::connect(view, &QWebEngineView::loadFinished, view,
                     [view, script] { view->page()->runJavaScript(script); });
}

// `count` characters of words, different for each `seed`.
QString words(int count, int seed)
{
    static const QStringList pool{
        QStringLiteral("milk"),   QStringLiteral("river"),  QStringLiteral("scarf"),
        QStringLiteral("eight"),  QStringLiteral("dinner"), QStringLiteral("café"),
        QStringLiteral("friday"), QStringLiteral("über"),   QStringLiteral("bread")};
    QString text;
    for (int n = seed; text.size() < count; n += 7)
        text += pool[n % pool.size()] + QStringLiteral(" ");
    text.truncate(count);
    return text;
}

// A long note typed in one burst into a page far slower than the keys, put
// up at once: the page's answer is still far off when the wait for it runs
// out, and so is the answer of the fresh page made in its place; the note
// keeps every key all the same (the app typing in those the page had not
// taken, new paragraph, mark and correction included). The waits run on the
// editor's clock, so crossing them takes no time of the machine's.
TEST_F(NoteWriting, ALongNoteIntoASlowPageKeepsEveryKeyWhenTheWaitRunsOut)
{
    LogCapture log;
    model->requestQuickNote();
    QCoreApplication::processEvents();
    ASSERT_NE(overlay(), nullptr);
    const QUuid id = view->editor().editing()->id;
    slowDownEveryPage(pageOnceLaunched(), 40); // 2 000 keys: 80 s of the page's time
    const QString first = words(1900, 1);
    burst(first);
    burst(QStringLiteral("\nsee you "));
    press(Qt::Key_B, Qt::ControlModifier);
    burst(QStringLiteral("there!x\b"));
    press(Qt::Key_B, Qt::ControlModifier);
    burst(words(80, 3));
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil(
        [&] {
            pass(0.5);
            return !draft().isKeeping() && !view->editor().editing();
        },
        30000))
        << "the waits for the page's answer did not run out on the editor's clock";
    EXPECT_TRUE(log.contains(QStringLiteral("no fresh note page could be made in time")))
        << "the fresh page answered: the app's own typing was never reached";
    const PMNode expected = PMNode::doc(
        {PMNode::paragraph({PMNode::textNode(first)}),
         PMNode::paragraph({PMNode::textNode(QStringLiteral("see you ")),
                            PMNode::textNode(QStringLiteral("there!"), std::vector<PMMark>{PMMark::bold()}),
                            PMNode::textNode(words(80, 3))})});
    EXPECT_EQ(keptDocument(id), expected) << textOf(keptDocument(id)).size() << " characters kept";
}

// Put up at the key while its page is still far behind the keys: the note
// shows every key typed from the key on, not what the page has said so far.
TEST_F(NoteWriting, ANoteKeptAtTheKeyShowsEveryKeyFromTheKeyOn)
{
    model->requestQuickNote();
    QCoreApplication::processEvents();
    ASSERT_NE(overlay(), nullptr);
    const QUuid id = view->editor().editing()->id;
    slowDown(pageOnceLaunched(), 40);
    const QString text = words(60, 4);
    burst(text);
    press(Qt::Key_Return, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_NE(at(id), nullptr);
    EXPECT_EQ(at(id)->payload.note()->pm.plainText().toStdString(), text.toStdString());
    ASSERT_TRUE(untilLanded(
        [&] {
            return !draft().isKeeping() && !view->editor().editing();
        },
        30000));
    EXPECT_EQ(keptDocument(id), doc({PMNode::textNode(text)})) << textOf(keptDocument(id));
}

// Before the note's page shows, the app draws what is typed, with the caret
// where the keys left it: the arrows move it between the letters.
TEST_F(NoteWriting, BeforeThePageShowsTheCaretIsDrawnWhereTheKeysLeftIt)
{
    model->requestQuickNote();
    QCoreApplication::processEvents();
    ASSERT_NE(overlay(), nullptr);
    ASSERT_EQ(overlay()->composer(), nullptr) << "no page yet: the app draws the note";
    burst(QStringLiteral("wmw"));
    const QImage atEnd = overlay()->grab().toImage();
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    QCoreApplication::processEvents();
    const QImage between = overlay()->grab().toImage();
    between.save(renderFolder(QStringLiteral("renders")) + QStringLiteral("/note-before-its-page-caret.png"));
    ASSERT_EQ(overlay()->composer(), nullptr);
    // Only the caret moved: what differs lies in two thin columns, the one
    // it left after the word and the one it went to, to the left of it.
    std::set<int> columns; // where some pixel differs
    for (int y = 0; y < atEnd.height(); ++y)
        for (int x = 0; x < atEnd.width(); ++x)
            if (atEnd.pixel(x, y) != between.pixel(x, y))
                columns.insert(x);
    ASSERT_FALSE(columns.empty()) << "nothing moved: no caret is drawn";
    std::vector<std::pair<int, int>> runs; // [first, last] x of each run of columns
    for (const int x : columns) {
        if (runs.empty() || x > runs.back().second + 1)
            runs.push_back({x, x});
        else
            runs.back().second = x;
    }
    ASSERT_EQ(runs.size(), 2u) << "the caret's old and new places, and nothing else";
    for (const auto &[first, last] : runs)
        EXPECT_LE(last - first, 5) << "a thin caret";
    EXPECT_GT(runs[1].first - runs[0].second, 10) << "two letters between the caret's places";
}

// The note's flight is under way before its page joins the window (joining
// holds the window up a moment): a page loaded ahead is taken at once, and
// laid into the window only after the launch.
TEST_F(NoteWriting, APageLoadedAheadJoinsTheWindowOnceTheFlightIsUnderWay)
{
    ASSERT_TRUE(untilAPageWaits()) << "no page was loaded ahead";
    model->requestQuickNote();
    QCoreApplication::processEvents();
    ASSERT_NE(overlay(), nullptr);
    NoteComposerView *page = overlay()->composer();
    ASSERT_NE(page, nullptr) << "no page was loaded ahead";
    EXPECT_FALSE(page->isVisible()) << "the page joined the window before the flight began";
    pass(NoteEditingOverlay::launchDelay);
    EXPECT_TRUE(runUntil([&] { return page->isVisible(); }, 5000));
    press(Qt::Key_Escape);
    finishEdit();
}

// Ink on a light note: dark pixels in `area` (the note's text).
int inkPixels(const QImage &image, const QRect &area)
{
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 110)
                ++dark;
    return dark;
}

// What the app draws of the note while its page does not (before it shows,
// and while a fresh page takes over) draws bold text bold: thicker than the
// same letters without the mark.
TEST_F(NoteWriting, TheAppDrawsBoldTextBold)
{
    model->requestQuickNote();
    QCoreApplication::processEvents();
    ASSERT_NE(overlay(), nullptr);
    ASSERT_EQ(overlay()->composer(), nullptr) << "no page yet: the app draws the note";
    const auto inkOf = [&] {
        QCoreApplication::processEvents();
        const QImage drawn = overlay()->grab().toImage();
        return inkPixels(drawn, overlay()->paintedNoteBounds().intersected(drawn.rect()));
    };
    burst(QStringLiteral("wmwmw"));
    const int plain = inkOf();
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_Backspace);
    press(Qt::Key_B, Qt::ControlModifier);
    burst(QStringLiteral("wmwmw"));
    const int bold = inkOf();
    ASSERT_EQ(overlay()->composer(), nullptr);
    ASSERT_GT(plain, 0);
    EXPECT_GT(bold, plain + plain / 20) << "bold drew " << bold << " dark pixels, plain " << plain;
}

// The pages that exist now.
std::vector<QPointer<NoteComposerView>> pagesNow()
{
    std::vector<QPointer<NoteComposerView>> pages;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *page = qobject_cast<NoteComposerView *>(widget))
            pages.emplace_back(page);
    return pages;
}

// How many pages there are now that were not among `before`.
int pagesMadeSince(const std::vector<QPointer<NoteComposerView>> &before)
{
    int made = 0;
    for (const QPointer<NoteComposerView> &page : pagesNow())
        made += std::none_of(before.begin(), before.end(),
                             [&](const QPointer<NoteComposerView> &old) { return old == page; });
    return made;
}

// With no page loaded ahead (the window's first note, or a note opened right
// after the last one took the page loaded ahead) the note's flight launches
// before any page is made: making one holds the window up, and the flight's
// first step does not wait for it. The keys typed before there is a page
// are kept, in order, with those typed after.
TEST_F(NoteWriting, WithNoPageLoadedAheadTheFlightLaunchesBeforeAPageIsMade)
{
    struct Case {
        const char *name;
        std::function<void(NoteWriting &)> before;
    };
    const std::vector<Case> cases{
        // First: the window has only just been shown.
        {"the window's first note", [](NoteWriting &) {}},
        {"a note right after the last took the page loaded ahead",
         [](NoteWriting &t) {
             ASSERT_TRUE(t.untilAPageWaits()) << "no page was loaded ahead";
             t.model->requestQuickNote();
             QCoreApplication::processEvents();
             ASSERT_NE(t.overlay(), nullptr);
             ASSERT_NE(t.overlay()->composer(), nullptr) << "no page was loaded ahead";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before(*this);
        const auto before = pagesNow();
        model->requestQuickNote();
        ASSERT_TRUE(view->editor().editing());
        const QUuid id = view->editor().editing()->id;
        type(QApplication::focusWidget(), QStringLiteral("milk, "));
        // The window's loop turns on, the flight's clock has not moved: no
        // page is made meanwhile.
        runToSeeNothingMoreComes(300);
        ASSERT_NE(overlay(), nullptr);
        EXPECT_FALSE(overlay()->isLaunched());
        EXPECT_EQ(pagesMadeSince(before), 0) << "a page was made before the flight launched";
        ASSERT_NE(pageOnceLaunched(), nullptr);
        EXPECT_TRUE(overlay()->isLaunched());
        type(QApplication::focusWidget(), QStringLiteral("eggs"));
        press(Qt::Key_Return, Qt::ControlModifier);
        finishEdit();
        EXPECT_EQ(textOf(keptDocument(id)), textOf(doc({PMNode::textNode(QStringLiteral("milk, eggs"))})));
        draft().discardDraft();
    }
}

// The first note of a session, typed from the moment it opens into a page
// far behind the keys and kept at the key: from the key on, the note on the
// board has its whole text (the page's document with the keys it has not
// taken typed at its end) at every look until the page's last word is in,
// and the board draws it whole from its first frame there. While typing,
// the text drawn under the page is drawn again at every key: no older copy
// of it shows.
TEST_F(NoteWriting, TheFirstNoteKeptAtOnceShowsItsWholeTextOnTheBoardFromTheFirstLook)
{
    const SlowPages slow(60);
    model->requestQuickNote();
    ASSERT_TRUE(view->editor().editing());
    const QUuid id = view->editor().editing()->id;
    burst(QStringLiteral("milk and eggs\n"));
    NoteComposerView *page = pageOnceLaunched();
    ASSERT_NE(page, nullptr);
    // The page holds the note and the keyboard has gone its way: keys reach
    // it from now on (held behind those that waited, then handed on), far
    // ahead of what it has taken.
    ASSERT_TRUE(runUntil(
        [&] {
            return QApplication::focusWidget() == page->focusProxy() ||
                   (NotePageHost::of(page) && page->entriesJournaled() > 0);
        },
        20000));

    // Paints of what lies under the page (its own window's backdrop, or the
    // overlay), the note at rest: nothing else draws it again meanwhile.
    AnimationDriver::shared().setReducesMotion(true);
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    QWidget *under = NotePageHost::of(page) ? static_cast<QWidget *>(NotePageHost::of(page)) : overlay();
    under->installEventFilter(&paints);
    const QString rest = QStringLiteral("bread, the red scarf by the river");
    int keysBeforeThePageDraws = 0, keysNotRedrawn = 0;
    for (const QChar c : rest) {
        const int paintsBefore = paints.count;
        const bool pageDraws = page->isRevealed();
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        if (!pageDraws) {
            ++keysBeforeThePageDraws;
            keysNotRedrawn += paints.count == paintsBefore;
        }
    }
    AnimationDriver::shared().setReducesMotion(false);
    EXPECT_GT(keysBeforeThePageDraws, 0);
    EXPECT_EQ(keysNotRedrawn, 0) << "of " << keysBeforeThePageDraws
                                 << " keys typed before the page drew the text, some left an older "
                                    "copy of it drawn under the page";

    const QPointer<NoteEditingOverlay> writing = overlay();
    press(Qt::Key_Return, Qt::ControlModifier);
    const QString whole = QStringLiteral("milk and eggs\n") + rest;
    const auto onTheBoard = [&] {
        const BoardItem *note = at(id);
        return note && note->payload.note() ? note->payload.note()->pm.plainText() : QStringLiteral("(none)");
    };
    EXPECT_EQ(onTheBoard().toStdString(), whole.toStdString()) << "at the key";
    // At every look from then on, the flight landing and the page catching
    // up. Once landed, the board draws the note: a picture of its face at
    // the first look and whenever its text changes.
    BoardView &board = view->board();
    const auto face = [&] {
        const QPointF centre = at(id)->center;
        return board.mapFromScene(QRectF(centre - QPointF(110, 110), QSizeF(220, 220)))
            .boundingRect()
            .translated(board.viewport()->pos());
    };
    std::vector<std::string> shorter;
    std::vector<std::pair<QString, QImage>> drawn;
    ASSERT_TRUE(untilLanded(
        [&] {
            const QString text = onTheBoard();
            if (text != whole)
                shorter.push_back(text.toStdString());
            if ((!writing || !writing->isVisible()) && (drawn.empty() || drawn.back().first != text))
                drawn.emplace_back(text, board.grab().toImage());
            return !draft().isKeeping() && !view->editor().editing();
        },
        60000));
    EXPECT_TRUE(shorter.empty()) << shorter.size() << " looks showed less, the first \"" << shorter.front()
                                 << '"';
    EXPECT_EQ(textOf(keptDocument(id)),
              textOf(PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("milk and eggs"))}),
                                  PMNode::paragraph({PMNode::textNode(rest)})})));
    // Every picture of it the board drew has its whole text: as much ink as
    // once the page's last word is in.
    ASSERT_TRUE(untilEveryPageHasHadItsLastWord());
    const QImage settled = board.grab().toImage();
    settled.save(renderFolder(QStringLiteral("renders")) + QStringLiteral("/first-note-kept-settled.png"));
    const int settledInk = inkPixels(settled, face().intersected(settled.rect()));
    ASSERT_GT(settledInk, 200) << "the kept note shows no text";
    ASSERT_FALSE(drawn.empty());
    drawn.front().second.save(renderFolder(QStringLiteral("renders")) +
                              QStringLiteral("/first-note-kept-first-frame.png"));
    std::vector<std::string> lesser;
    for (const auto &[text, picture] : drawn)
        if (inkPixels(picture, face().intersected(picture.rect())) <= settledInk * 9 / 10)
            lesser.push_back(text.toStdString());
    EXPECT_TRUE(lesser.empty()) << lesser.size() << " of " << drawn.size()
                                << " pictures the board drew showed less of the note, the first \""
                                << lesser.front() << '"';
}

// One character beyond the basic plane typed as its key gives it: both
// halves in one key's text.
void typeOutsideTheBasicPlane(char32_t character)
{
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown,
                        QString::fromUcs4(&character, 1), Qt::NoModifier);
    QCoreApplication::processEvents();
}

// Types `text` as a fast typist's held keys come: a doubled letter's second
// press arrives at the very moment the first is released, as the key's
// auto-repeat (a release and a press at once).
void typeWithRepeats(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const Qt::Key key = Qt::Key(c.toUpper().unicode());
        const bool repeats = i + 1 < text.size() && text.at(i + 1) == c;
        const bool repeated = i > 0 && text.at(i - 1) == c;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c), repeated);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c), repeats);
        QApplication::sendEvent(QApplication::focusWidget(), &release);
        if (!repeats)
            QCoreApplication::processEvents();
    }
}

// The page's process killed mid-note, while the note is being put up, or
// after it had stopped taking anything (a hung page): the note keeps exactly
// what was typed, where it was typed (caret moves, corrections, pastes and
// characters beyond the basic plane included), and is put up without waiting
// for a page that is gone; so does a note whose fresh page is killed in its
// turn while it loads. Each page killed had not applied every key by then.
TEST_F(NoteWriting, WhatIsTypedIsKeptWhereItWasTypedWhenThePageDies)
{
    enum class Kill { whileTyping, afterTheCommitKey, onceStopped, freshPageWhileItLoads };
    struct Case {
        const char *name;
        Kill kill;
        std::function<void()> before;
        std::function<void()> after;
        QString expected;
    };
    const QString first = words(60, 2), second = words(60, 5);
    const auto arrows = [](int count) {
        for (int i = 0; i < count; ++i)
            press(Qt::Key_Left);
    };
    const std::vector<Case> cases{
        {"killed while typing", Kill::whileTyping, [&] { burst(first); },
         [&] { burst(second + QStringLiteral("!")); }, first + second + QStringLiteral("! ok")},
        {"killed after the commit key", Kill::afterTheCommitKey, [&] { burst(first); },
         [&] { burst(second + QStringLiteral("!")); }, first + second + QStringLiteral("!")},
        {"text typed after the caret moved left", Kill::whileTyping,
         [] { burst(QStringLiteral("alpha bravo charlie delta")); },
         [&] {
             arrows(6);
             burst(QStringLiteral(" echo foxtrot golf"));
         },
         QStringLiteral("alpha bravo charlie echo foxtrot golf ok delta")},
        {"a typo fixed with the arrows and backspace while the page hangs", Kill::onceStopped,
         [] { burst(QStringLiteral("the tick")); },
         [&] {
             burst(QStringLiteral("kets"));
             arrows(3);
             press(Qt::Key_Backspace);
         },
         QStringLiteral("the tickets")},
        {"characters beyond the basic plane, and backspace after one", Kill::whileTyping,
         [] { burst(QStringLiteral("party ")); },
         [] {
             typeOutsideTheBasicPlane(U'\U0001F389');
             typeOutsideTheBasicPlane(U'\U0001F600');
             press(Qt::Key_Backspace);
             burst(QStringLiteral(" at 8"));
         },
         QStringLiteral("party \U0001F389 at 8 ok")},
        {"doubled letters, each second press as the first is released", Kill::whileTyping,
         [] { typeWithRepeats(QStringLiteral("good moon ")); },
         [] { typeWithRepeats(QStringLiteral("coffee seems all too free")); },
         QStringLiteral("good moon coffee seems all too free ok")},
        {"a paste just before the page dies", Kill::afterTheCommitKey, [] { burst(QStringLiteral("buy ")); },
         [] {
             QGuiApplication::clipboard()->setText(QStringLiteral("eggs and flour"));
             press(Qt::Key_V, Qt::ControlModifier);
         },
         QStringLiteral("buy eggs and flour")},
        {"the fresh page killed while it loads", Kill::freshPageWhileItLoads,
         [] { burst(QStringLiteral("alpha bravo charlie delta")); },
         [&] {
             arrows(6);
             burst(QStringLiteral(" echo foxtrot golf"));
         },
         QStringLiteral("alpha bravo charlie echo foxtrot golf delta")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        model->requestQuickNote();
        QCoreApplication::processEvents();
        ASSERT_NE(overlay(), nullptr);
        const QUuid id = view->editor().editing()->id;
        NoteComposerView *page = pageOnceLaunched();
        slowDown(page, 25);
        ASSERT_TRUE(runUntil([&] { return page->isLoaded(); }, 20000));
        c.before();
        // The page has taken some of the keys, and reported them.
        ASSERT_TRUE(runUntil(
            [&] {
                const BoardItem *note = at(id);
                return note && note->payload.note() && !note->payload.note()->pm.plainText().isEmpty();
            },
            20000));
        const qint64 pid = page->page()->renderProcessPid();
        ASSERT_GT(pid, 0);
        // What the page had said it applied once its end was known, against
        // what had been typed when it was killed.
        std::optional<qint64> appliedAtDeath;
        qint64 typedAtKill = 0;
        const QMetaObject::Connection death = QObject::connect(page, &NoteComposerView::pageGone, page, [&] {
            appliedAtDeath = appliedAtDeath.value_or(page->acknowledged().seq);
        });
        const auto killPage = [&] {
            typedAtKill = page->entriesJournaled();
            ::kill(pid_t(pid), SIGKILL);
        };
        if (c.kill == Kill::onceStopped)
            ::kill(pid_t(pid), SIGSTOP);
        c.after();
        // Killed while the page is still working through the keys just
        // typed, and more keys typed after it (" ok", at the caret).
        if (c.kill == Kill::whileTyping) {
            killPage();
            burst(QStringLiteral(" ok"));
        }
        press(Qt::Key_Return, Qt::ControlModifier);
        if (c.kill != Kill::whileTyping)
            killPage();
        if (c.kill == Kill::onceStopped)
            ::kill(pid_t(pid), SIGCONT);
        ASSERT_TRUE(runUntil([&] { return appliedAtDeath.has_value(); }, 20000)) << "the page's end went unseen";
        QObject::disconnect(death);
        EXPECT_LT(*appliedAtDeath, typedAtKill) << "the page had applied every key before it was killed";
        if (c.kill == Kill::freshPageWhileItLoads) {
            // The fresh page's process, stopped the moment it is known so
            // that it cannot finish loading, then killed.
            qint64 fresh = 0;
            ASSERT_TRUE(runUntil(
                [&] {
                    fresh = page->page()->renderProcessPid();
                    return fresh > 0 && fresh != pid;
                },
                20000));
            ::kill(pid_t(fresh), SIGSTOP);
            QCoreApplication::processEvents();
            ASSERT_EQ(page->pageLife(), NoteComposerView::PageLife::reloading)
                << "the fresh page loaded before it was killed";
            ::kill(pid_t(fresh), SIGKILL);
            ::kill(pid_t(fresh), SIGCONT);
        }
        ASSERT_TRUE(untilLanded(
            [&] {
                return !draft().isKeeping() && !view->editor().editing();
            },
            30000))
            << "no fresh page answered: it waited for a dead page";
        EXPECT_EQ(textOf(keptDocument(id)), textOf(doc({PMNode::textNode(c.expected)})));
        draft().discardDraft();
    }
}

// What a page evaluates for `script`, once it has answered.
QVariant evaluated(NoteComposerView *page, const QString &script)
{
    std::optional<QVariant> answer;
    page->page()->runJavaScript(script, [&answer](const QVariant &value) { answer = value; });
    EXPECT_TRUE(runUntil([&] { return answer.has_value(); }, 10000)) << script.toStdString();
    return answer.value_or(QVariant());
}

// The page hangs while the note is being written (its process stopped):
// once a key has gone unshown for a moment, the app draws the text with
// every key in place of the page (its widget put out of sight); once the
// page has caught up it shows the text again, and the note keeps it all.
TEST_F(NoteWriting, WhileThePageHangsTheAppShowsWhatIsTyped)
{
    model->requestQuickNote();
    ASSERT_NE(overlay(), nullptr);
    const QUuid id = view->editor().editing()->id;
    NoteComposerView *page = pageOnceLaunched();
    ASSERT_NE(page, nullptr);
    pass(0.5);
    ASSERT_TRUE(runUntil([&] { return page->isRevealed(); }, 20000));
    const QString before = QStringLiteral("milk, bread ");
    burst(before);
    ASSERT_TRUE(runUntil([&] { return page->acknowledged().seq == page->entriesJournaled(); }, 20000));
    QWidget *shown = NotePageHost::of(page) ? NotePageHost::of(page)->box() : static_cast<QWidget *>(page);
    ASSERT_TRUE(shown->isVisible());

    const qint64 pid = page->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGSTOP);
    const QString after = QStringLiteral("and eggs");
    burst(after);
    // The moment passes on the editor's clock, in small steps.
    const bool drawnByTheApp = runUntil(
        [&] {
            pass(0.05);
            return !shown->isVisible();
        },
        10000);
    const qint64 appliedWhileHung = page->acknowledged().seq;
    ::kill(pid_t(pid), SIGCONT);
    ASSERT_TRUE(drawnByTheApp) << "the hung page's stale text stayed shown";
    EXPECT_LT(appliedWhileHung, page->entriesJournaled()) << "the page was not behind";
    ASSERT_TRUE(runUntil([&] { return page->isRevealed() && shown->isVisible(); }, 20000))
        << "the page never showed the text again once it had caught up";
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(untilLanded([&] { return !draft().isKeeping() && !view->editor().editing(); }, 30000));
    EXPECT_EQ(textOf(keptDocument(id)), textOf(doc({PMNode::textNode(before + after)})));
}

// The page's process killed while the note is being written: at every look
// until a fresh page shows, the note shows its text, drawn by the overlay
// with every key typed since (the dead page's widget hidden); the fresh page
// is given the picture of the note without its text again before it shows,
// so once shown its own text covers the one drawn under it and the text
// shows once; and it goes on taking the keys.
TEST_F(NoteWriting, APageThatDiesMidNoteLeavesItsTextShownOnceUntilAFreshPageTakesOver)
{
    model->requestQuickNote();
    ASSERT_NE(overlay(), nullptr);
    const QUuid id = view->editor().editing()->id;
    NoteComposerView *page = pageOnceLaunched();
    ASSERT_NE(page, nullptr);
    pass(0.5);
    ASSERT_TRUE(runUntil([&] { return page->isRevealed(); }, 20000));
    const QString before = QStringLiteral("milk, bread and the red scarf ");
    burst(before);
    const auto onTheBoard = [&] {
        const BoardItem *note = at(id);
        return note && note->payload.note() ? note->payload.note()->pm.plainText() : QString();
    };
    ASSERT_TRUE(runUntil([&] { return onTheBoard() == before; }, 20000));
    QWidget *shown = NotePageHost::of(page) ? NotePageHost::of(page)->box() : static_cast<QWidget *>(page);
    ASSERT_TRUE(shown->isVisible());
    // The note's first lines, where the overlay draws the text.
    const auto textArea = [&] {
        const NoteEditingOverlay::Placement drawn = overlay()->paintedPlacement();
        const double side = NoteEditingOverlay::noteSide * drawn.scale;
        const QRect face = QRectF(drawn.centre - QPointF(side / 2, side / 2), QSizeF(side, side))
                               .toAlignedRect()
                               .translated(overlay()->pos());
        return QRect(face.left() + face.width() / 12, face.top() + face.height() / 8, face.width() * 5 / 6,
                     face.height() / 3);
    };

    std::vector<QString> scripts;
    QObject::connect(page, &NoteComposerView::scriptSent, [&](const QString &script) { scripts.push_back(script); });
    const qint64 pid = page->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(runUntil([&] { return page->isRestarting(); }, 20000));
    const QString after = QStringLiteral("and eggs");
    burst(after);

    int looksDrawnByTheOverlay = 0;
    std::vector<int> blankLooks;
    int look = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            ++look;
            if (!shown->isVisible()) {
                ++looksDrawnByTheOverlay;
                const QImage picture = view->grab().toImage();
                if (looksDrawnByTheOverlay == 1)
                    picture.save(renderFolder(QStringLiteral("renders")) +
                                 QStringLiteral("/note-page-died-drawn-by-the-overlay.png"));
                if (inkPixels(picture, textArea()) < 200)
                    blankLooks.push_back(look);
            }
            keepPace(10); // the looks' pace
            return !page->isRestarting() && page->isRevealed() && shown->isVisible();
        },
        30000))
        << "the fresh page never showed: " << (page->isRestarting() ? "still restarting" : "loaded") << ", "
        << (page->isRevealed() ? "revealed" : "never revealed") << ", its widget "
        << (shown->isVisible() ? "shown" : "hidden");
    EXPECT_GT(looksDrawnByTheOverlay, 0) << "the dead page's widget stayed shown";
    EXPECT_TRUE(blankLooks.empty()) << blankLooks.size() << " looks of the note drawn by the overlay showed "
                                    << "no text, the first at look " << blankLooks.front();

    // The fresh page was given the picture without the text, and shows it.
    const auto underPage = std::find_if(scripts.begin(), scripts.end(), [](const QString &script) {
        return script.contains(QStringLiteral("setUnderPage(\"data:image/png"));
    });
    EXPECT_NE(underPage, scripts.end()) << "the fresh page had no picture under its text";
    const QString under =
        evaluated(page, QStringLiteral("getComputedStyle(document.documentElement).getPropertyValue('--under')"))
            .toString();
    EXPECT_TRUE(under.contains(QStringLiteral("url("))) << "the fresh page shows \"" << under.toStdString()
                                                        << "\" under its text: the text drawn under it shows";
    EXPECT_EQ(evaluated(page, QStringLiteral("document.body.classList.contains('veiled')")).toBool(), false);
    view->grab().save(renderFolder(QStringLiteral("renders")) +
                      QStringLiteral("/note-page-died-fresh-page-shown.png"));

    // The fresh page takes the keys typed from here on too.
    burst(QStringLiteral(" too"));
    const QString whole = before + after + QStringLiteral(" too");
    EXPECT_TRUE(runUntil([&] { return onTheBoard() == whole; }, 20000)) << onTheBoard().toStdString();
    press(Qt::Key_Return, Qt::ControlModifier);
    finishEdit();
    EXPECT_EQ(textOf(keptDocument(id)), textOf(doc({PMNode::textNode(whole)})));
}

// Writing a note that stays kept as the view goes: a quick note, "ring the
// vet", put up while its page is held still from the moment it holds the
// note, before it answers the scripts sent as the keyboard goes to it.
class NoteKeptAsTheViewGoes : public NoteWriting {
protected:
    void keepANoteWithItsPageHeld()
    {
        model->requestQuickNote();
        QCoreApplication::processEvents();
        ASSERT_NE(overlay(), nullptr);
        keptId = view->editor().editing()->id;
        NoteComposerView *page = pageOnceLaunched();
        ASSERT_NE(page, nullptr);
        QObject::connect(page, &NoteComposerView::documentHeld, page, [this, page] {
            if (held != 0)
                return;
            held = pid_t(page->page()->renderProcessPid());
            ::kill(held, SIGSTOP);
        });
        ASSERT_TRUE(runUntil([&] { return held != 0; }, 20000));
        burst(QStringLiteral("ring the vet"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QCoreApplication::processEvents();
        ASSERT_TRUE(draft().isKeeping());
    }
    // Lets the held page go, as its process ends.
    void endTheHeldPage()
    {
        ::kill(held, SIGKILL);
        ::kill(held, SIGCONT);
    }
    QUuid keptId;
    pid_t held = 0;
};

// The app ends while a note is being kept and its page has not answered the
// scripts it was sent (its process held still): the note is settled as the
// app ends, with every key typed, then the board view goes and no callback
// of the page reaches it.
TEST_F(NoteKeptAsTheViewGoes, ANoteKeptAsTheAppEndsIsSettledAndNoCallbackRunsIntoItsGoingView)
{
    ASSERT_NO_FATAL_FAILURE(keepANoteWithItsPageHeld());
    view->settleNotes(); // as the app does at aboutToQuit
    window.setContent(nullptr); // the board view goes
    view = nullptr;
    endTheHeldPage();
    EXPECT_FALSE(draft().isKeeping());
    EXPECT_EQ(textOf(keptDocument(keptId)), textOf(doc({PMNode::textNode(QStringLiteral("ring the vet"))})));
}

// A board view let go while a note is still being kept, nobody having
// settled it first (the app settles notes as it ends, before the model shuts
// down): the view's going changes nothing in the model and runs nothing into
// the view that goes; it only says that the note went unkept.
TEST_F(NoteKeptAsTheViewGoes, AViewLetGoWithANoteStillKeptChangesNothingAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(keepANoteWithItsPageHeld());

    const LogCapture log;
    int changes = 0;
    for (const auto signal : {&EditorModel::draftOpsChanged, &EditorModel::keepingChanged,
                              &EditorModel::writingChanged, &EditorModel::selectionChanged})
        QObject::connect(&draft(), signal, [&] { ++changes; });
    window.setContent(nullptr); // the board view goes
    view = nullptr;
    endTheHeldPage();
    EXPECT_EQ(changes, 0) << "the view changed the model on its way out";
    EXPECT_TRUE(draft().isKeeping()) << "the view settled the note on its way out";
    EXPECT_TRUE(log.contains(
        QStringLiteral("a note being kept was not settled before its board window went; it goes unkept")))
        << log.lines().join('\n').toStdString();
}

TEST_F(NoteWriting, AReopenedNoteShowsItsTextAtOnceAndKeepsTheFirstKeys)
{
    const QUuid id = QUuid::createUuid();
    const PMNode before =
        doc({PMNode::textNode(QStringLiteral("call mum ")),
             PMNode::textNode(QStringLiteral("today"), std::vector<PMMark>{PMMark::italic()})});
    live({itemOf(NotePayload{before, QStringLiteral("butter"), QStringLiteral("pin1"), std::nullopt},
                 {800, 500}, 1, id)});
    // The app has been open a moment before the note is opened.
    ASSERT_TRUE(untilAPageWaits()) << "no page was loaded ahead";
    const QPoint onNote =
        view->board().viewport()->mapTo(view, view->board().mapFromScene(QPointF(800, 500)));
    QTest::mouseDClick(view, Qt::LeftButton, {}, onNote);
    if (!view->editor().editing()) // as the board's double click does
        view->editor().openEditor(*model->board().item(id), false, std::nullopt);
    ASSERT_TRUE(view->editor().editing());
    ASSERT_NE(overlay(), nullptr);

    // Typed the moment the note opens, before any page could have loaded.
    QWidget *typing = QApplication::focusWidget();
    ASSERT_NE(typing, nullptr);
    type(typing, QStringLiteral(" and dad"));

    // From the first frame the composer shows, the note's text is there.
    pass(0.49);
    ASSERT_TRUE(overlay()->showsComposer());
    for (int frame = 0; frame < 20; ++frame) {
        // Where the note is drawn at this frame (its flight may not be over
        // on a busy machine): its first line.
        const NoteEditingOverlay::Placement drawn = overlay()->paintedPlacement();
        const double side = NoteEditingOverlay::noteSide * drawn.scale;
        const QRect noteRect = QRectF(drawn.centre - QPointF(side / 2, side / 2), QSizeF(side, side))
                                   .toAlignedRect()
                                   .translated(overlay()->pos());
        const QRect firstLine(noteRect.left() + noteRect.width() / 12, noteRect.top() + noteRect.height() / 8,
                              noteRect.width() * 5 / 6, noteRect.height() / 8);
        const QImage shown = view->grab().toImage();
        if (frame == 0)
            shown.save(renderFolder(QStringLiteral("renders")) +
                       QStringLiteral("/note-reopened-first-frame.png"));
        ASSERT_GT(inkPixels(shown, firstLine), 40) << "frame " << frame;
        keepPace(30); // the frames' pace
    }
    ASSERT_TRUE(runUntil([&] { return overlay()->composer()->isRevealed(); }, 10000));
    view->grab().save(renderFolder(QStringLiteral("renders")) + QStringLiteral("/note-reopened.png"));

    QWidget *keys = QApplication::focusWidget();
    QTest::keyClick(keys, Qt::Key_Return, Qt::ControlModifier);
    finishEdit();
    const PMNode expected =
        doc({PMNode::textNode(QStringLiteral("call mum ")),
             PMNode::textNode(QStringLiteral("today and dad"), std::vector<PMMark>{PMMark::italic()})});
    EXPECT_EQ(at(id)->payload.note()->pm, expected);
}

// The window as the screen shows it: its composed backing store, not a fresh
// render of its widgets in order.
QImage onScreen(QWidget &window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The mean difference of two pictures, per channel (0 … 255), over the
// pixels that `piece` (at `at` in the pictures) paints nearly opaque itself:
// the glass of the bar, the letters of the hint.
double differenceUnder(const QImage &a, const QImage &b, QWidget *piece, QPoint at, int opaque)
{
    const QImage own = piece->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            if (qAlpha(own.pixel(x, y)) < opaque)
                continue;
            const QRgb p = a.pixel(at.x() + x, at.y() + y), q = b.pixel(at.x() + x, at.y() + y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            ++count;
        }
    EXPECT_GT(count, 30);
    return count ? sum / (3.0 * count) : 0;
}

// How sharp a picture is over the pixels that `piece` (at `at`) paints nearly
// opaque: the mean step between neighbouring pixels (0 … 255).
double sharpnessUnder(const QImage &picture, QWidget *piece, QPoint at, int opaque)
{
    const QImage own = piece->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x + 1 < own.width(); ++x) {
            if (qAlpha(own.pixel(x, y)) < opaque || qAlpha(own.pixel(x + 1, y)) < opaque)
                continue;
            const QRgb p = picture.pixel(at.x() + x, at.y() + y),
                       q = picture.pixel(at.x() + x + 1, at.y() + y);
            sum += std::abs(qGray(p) - qGray(q));
            ++count;
        }
    return count ? sum / count : 0;
}

TEST_F(NoteWriting, TheOverlayItsBarAndItsHintLieAboveEveryKindOfItem)
{
    // On the screen, so the pictures are what the display composes.
    window.hide();
    window.setAttribute(Qt::WA_DontShowOnScreen, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto hintOf = [](NoteEditingOverlay *overlay) -> QWidget * {
        return overlay->findChild<QLabel *>(QStringLiteral("hint"), Qt::FindDirectChildrenOnly);
    };
    // The bar and the hint as the screen shows them once they hold still:
    // two looks a pace apart agree there (the board and the chrome move by
    // the editor's clock, which stands still here; what lies under the
    // glass may still be on its way to the screen).
    const auto writingShown = [&] {
        model->requestQuickNote();
        pass(0.5);
        EXPECT_TRUE(runUntil([&] { return overlay() && overlay()->composer()->isRevealed(); }, 20000));
        const QPoint at = overlay()->mapTo(&window, QPoint(0, 0));
        QWidget *hint = hintOf(overlay());
        EXPECT_NE(hint, nullptr);
        const QRect watched =
            overlay()->formatBar()->geometry().united(hint ? hint->geometry() : QRect()).translated(at);
        QImage last = onScreen(window), now;
        const QDeadlineTimer deadline(20000);
        for (;;) {
            keepPace(100); // the looks' pace
            now = onScreen(window);
            if (now.copy(watched) == last.copy(watched) || deadline.hasExpired())
                break;
            last = now;
        }
        EXPECT_FALSE(deadline.hasExpired()) << "the bar and the hint never held still";
        return now;
    };
    const auto closeWriting = [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        finishEdit();
    };
    // Where the bar and the hint lie, over an empty board.
    const QImage empty = writingShown();
    ASSERT_FALSE(empty.isNull());
    NoteEditingOverlay *open = overlay();
    const QPoint origin = open->mapTo(&window, QPoint(0, 0));
    ASSERT_NE(hintOf(open), nullptr);
    const QRect bar = open->formatBar()->geometry().translated(origin);
    const QRect hint = hintOf(open)->geometry().translated(origin);
    const auto canvasAt = [&](QPoint inWindow) {
        BoardView &board = view->board();
        return board.mapToScene(board.viewport()->mapFrom(&window, inWindow));
    };
    closeWriting();

    // Items of every kind under the bar and the hint, on top of the board.
    std::vector<BoardItem> items;
    for (int n = 0; n <= int(ItemKind::carousel); ++n) {
        const QRect &under = n % 2 == 0 ? bar : hint;
        const int x = under.left() + under.width() * (2 * ((n / 2) % 6) + 1) / 12;
        items.push_back(makeItem(n + 1, ItemKind(n), canvasAt(QPoint(x, under.center().y())), 100 + n));
    }
    live(items);
    const QImage crowded = writingShown();
    empty.save(renderFolder(QStringLiteral("renders")) + QStringLiteral("/writing-over-empty-board.png"));
    crowded.save(renderFolder(QStringLiteral("renders")) + QStringLiteral("/writing-over-every-kind.png"));
    // The bar's glass and the hint's letters look as they do over an empty
    // board (the hint's letters let 15 % of what lies behind through).
    open = overlay();
    EXPECT_LT(differenceUnder(empty, crowded, open->formatBar(), bar.topLeft(), 250), 6.0);
    // The glass frosts what lies behind it: the items' edges do not read
    // through sharp between the bar's buttons.
    const double sharpEmpty = sharpnessUnder(empty, open->formatBar(), bar.topLeft(), 100);
    const double sharpCrowded = sharpnessUnder(crowded, open->formatBar(), bar.topLeft(), 100);
    EXPECT_LT(sharpCrowded, sharpEmpty + 0.5) << "over an empty board " << sharpEmpty;
    EXPECT_LT(differenceUnder(empty, crowded, hintOf(open), hint.topLeft(), 200), 25.0);
    closeWriting();
}

} // namespace
} // namespace quillet::test
