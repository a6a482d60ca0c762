/*
 * Takes a note through editing over the board: it flies in, shows the composer, closes, resolves
 * and then reports that it has finished. The fixture's ManualSleeper stands in for the clock, so a
 * test moves the timed steps on by advancing it and reads the outcome from the two handlers. Where
 * open() is used, events are processed before any time is advanced, so that the steps are already
 * waiting on the clock. The last test needs no overlay: it turns key events into journal actions
 * and applies those to a document.
 */
#include "app/composers/composer_controller.h"
#include "app/composers/format_bar.h"
#include "app/composers/note_composer_view.h"
#include "app/composers/app_typing.h"
#include "app/composers/note_editing_overlay.h"
#include "app/composers/note_journal.h"

#include "core/model/doodle_payload.h"
#include "core/model/ink_stroke.h"
#include "core/support/manual_sleeper.h"
#include "support/event_loop.h"
#include "widgets/support/animation_driver.h"

#include <QDir>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

BoardItem noteItem()
{
    BoardItem item;
    item.id = QUuid::createUuid();
    NotePayload note;
    note.pm = PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("milk, eggs"))})});
    note.paper = QStringLiteral("butter");
    note.pin = QStringLiteral("pin1");
    item.payload.value = note;
    return item;
}

// A doodle drawn on the note: a diagonal in its own 280 × 280 space.
BoardItem doodleOn(const BoardItem &note)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    DoodlePayload doodle;
    doodle.width = 280;
    doodle.height = 280;
    doodle.on = note.id;
    doodle.strokes = {InkStroke{QStringLiteral("sky"), 6, {{60, 200}, {140, 150}, {220, 210}}}};
    item.payload.value = doodle;
    return item;
}

// The board place is (300, 200), turned -4, at 0.5 × 1.1 = 0.55. From the tray, the flight starts
// at 70 / 280 = 0.25, which a double holds exactly, so tests can compare it with EXPECT_EQ. When
// open, the note is at 1.6 × 0.5 = 0.8.
NoteEditSession session(bool fromTray)
{
    NoteEditSession s;
    s.id = QUuid::createUuid();
    s.boardCentre = QPointF(300, 200);
    s.rotation = -4;
    s.boardScale = 0.5 * 1.1;
    s.writingScale = 0.5;
    s.originalPaper = QStringLiteral("butter");
    if (fromTray) {
        s.openFrom = QPointF(400, 580);
        s.openScale = 70.0 / 280.0;
    }
    return s;
}

// Records what the overlay reports: one entry in resolved for each onResolve call, and a count of
// onFinished calls. The handlers capture the fixture and not the overlay, so they can still run
// once the overlay is gone.
class OverlayTest : public ::testing::Test {
protected:
    std::unique_ptr<NoteEditingOverlay> open(NoteEditSession s, int closeSignal = 0)
    {
        // Kept in a local because the doodle has to carry the id of the very note passed in; a
        // second noteItem() call would make another id.
        const BoardItem note = noteItem();
        NoteEditingOverlay::Handlers handlers;
        handlers.onResolve = [this](bool commit) { resolved.push_back(commit); };
        handlers.onFinished = [this] { ++finished; };
        auto overlay = std::make_unique<NoteEditingOverlay>(s, note, std::vector<BoardItem>{doodleOn(note)},
                                                            &controller, std::move(handlers), sleeper, closeSignal);
        overlay->resize(800, 600);
        QCoreApplication::processEvents(); // the timed steps start
        return overlay;
    }

    // The timed steps end before the virtual clock goes away.
    void TearDown() override
    {
        // The test's overlay is a local and is gone by now, but steps it began may still be
        // waiting on the sleeper. One second is more than the 0.48 seconds a close takes.
        QCoreApplication::processEvents();
        sleeper.advance(1);
    }

    ManualSleeper sleeper;
    ComposerController controller;
    std::vector<bool> resolved;
    int finished = 0;
};

} // namespace

TEST_F(OverlayTest, OpensFromTheTrayIconThenWritesInTheMiddle)
{
    auto overlay = open(session(true));
    EXPECT_TRUE(overlay->isOpen());
    // Closed before launch: back to where it opened from, the tray icon's
    // centre, unturned, at 70 / 280.
    overlay->close(false);
    EXPECT_EQ(resolved, std::vector<bool>{false});
    const auto start = overlay->placement();
    EXPECT_EQ(start.centre, QPointF(400, 580));
    EXPECT_EQ(start.rotation, 0);
    EXPECT_EQ(start.scale, 0.25);
    sleeper.advance(0.48);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(overlay->showsComposer());
    EXPECT_EQ(overlay->placement().centre, QPointF(400, 580));
}

// Built directly and not through open(), to hand in a driver that runs on the virtual clock. On
// the shared driver's real clock the midway check would depend on the machine's speed.
TEST_F(OverlayTest, TheNoteFliesOnTheZoomSpring)
{
    // The driver and the area are declared before the overlay, so they are destroyed after it. The
    // overlay is not resized here; the 800 × 600 area is what puts the middle at y 300.
    AnimationDriver driver(sleeper);
    QWidget area;
    area.resize(800, 600);
    auto overlay =
        std::make_unique<NoteEditingOverlay>(session(true), noteItem(), std::vector<BoardItem>{}, &controller,
                                             NoteEditingOverlay::Handlers{}, sleeper, 0, &area, &driver);
    // It leaves from the tray icon, unturned, at 70 / 280 …
    EXPECT_EQ(overlay->paintedPlacement().centre, QPointF(400, 580));
    EXPECT_EQ(overlay->paintedPlacement().scale, 0.25);
    sleeper.advance(0.1);
    const auto midway = overlay->paintedPlacement();
    EXPECT_LT(midway.centre.y(), 580);
    EXPECT_GT(midway.centre.y(), 300);
    // … and settles in the middle at 1.6 × the writing scale.
    sleeper.advance(2);
    EXPECT_NEAR(overlay->paintedPlacement().centre.y(), 300, 1e-6);
    EXPECT_NEAR(overlay->paintedPlacement().scale, 0.8, 1e-9);
    // This session came from the tray, but the note has flown by now, so closing takes it to its
    // board place at x 300, turned -4, and not back to the icon.
    overlay->close(true);
    sleeper.advance(2);
    EXPECT_NEAR(overlay->paintedPlacement().centre.x(), 300, 1e-6);
    EXPECT_NEAR(overlay->paintedPlacement().rotation, -4, 1e-9);
}

TEST_F(OverlayTest, WithLessMotionTheNoteIsWhereItGoesAtOnce)
{
    AnimationDriver driver(sleeper);
    QWidget area;
    area.resize(800, 600);
    auto overlay =
        std::make_unique<NoteEditingOverlay>(session(true), noteItem(), std::vector<BoardItem>{}, &controller,
                                             NoteEditingOverlay::Handlers{}, sleeper, 0, &area, &driver);
    sleeper.advance(0.1);
    // Had the note already arrived, landing at once would prove nothing, so it must still be in
    // flight here.
    ASSERT_GT(overlay->paintedPlacement().centre.y(), 300 + 1);
    // Asked for mid-flight: it lands in the middle with no time passing.
    driver.setReducesMotion(true);
    EXPECT_NEAR(overlay->paintedPlacement().centre.y(), 300, 1e-9);
    EXPECT_NEAR(overlay->paintedPlacement().scale, 0.8, 1e-9);
    // Closing puts it back on the board at once, and nothing ticks.
    overlay->close(true);
    EXPECT_NEAR(overlay->paintedPlacement().centre.x(), 300, 1e-9);
    EXPECT_NEAR(overlay->paintedPlacement().rotation, -4, 1e-9);
    EXPECT_FALSE(driver.isRunning());
}

TEST_F(OverlayTest, TheTimedStepsAndGeometry)
{
    NoteEditSession s = session(false);
    // With scale 1 the note is 280 × 1.6 = 448 wide and spans x 176 to 624 and y 76 to 524. The
    // format bar's centre, at y 47, is then 29 above the top edge, and the hint's, at y 540, is 16
    // below the bottom one.
    s.writingScale = 1;
    auto overlay = open(s);
    EXPECT_TRUE(overlay->isOpen());
    EXPECT_FALSE(overlay->isLaunched());
    // Open: centred, straight, at 1.6 × the writing scale: 448 points square.
    EXPECT_EQ(overlay->placement().centre, QPointF(400, 300));
    EXPECT_EQ(overlay->noteRect().size(), QSizeF(448, 448));
    EXPECT_EQ(overlay->formatBarCentre(), QPointF(400, 300 - 253));
    EXPECT_EQ(overlay->hintCentre(), QPointF(400, 300 + 240));

    // Times add up from the opening: launched by 0.06 seconds, still no composer at 0.48, composer
    // there at 0.49. The last small step pins the moment to a hundredth of a second.
    sleeper.advance(0.06);
    EXPECT_TRUE(overlay->isLaunched());
    EXPECT_FALSE(overlay->showsComposer());
    sleeper.advance(0.42);
    EXPECT_FALSE(overlay->showsComposer());
    sleeper.advance(0.01);
    EXPECT_TRUE(overlay->showsComposer());
    ASSERT_NE(overlay->composer(), nullptr);
    EXPECT_EQ(controller.webView(), overlay->composer());
    EXPECT_EQ(overlay->composer()->geometry(), QRect(400 - 224, 300 - 224, 448, 448));
    EXPECT_TRUE(overlay->formatBar()->isVisibleTo(overlay.get()));

    QDir().mkpath(QStringLiteral("renders"));
    // The flight runs on the shared driver's real clock here: until it rests.
    ASSERT_TRUE(test::runUntil([] { return !AnimationDriver::shared().isRunning(); }, 10000));
    overlay->grab().save(QStringLiteral("renders/note_editing_overlay_open.png"));

    // A click on the note does not close; one on the dimmed board commits.
    QTest::mouseClick(overlay.get(), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_TRUE(resolved.empty());
    QTest::mouseClick(overlay.get(), Qt::LeftButton, {}, QPoint(20, 20));
    // The commit waits for the page's own document, then resolves.
    ASSERT_TRUE(test::runUntil([&] { return !resolved.empty(); }));
    EXPECT_EQ(resolved, std::vector<bool>{true});
    EXPECT_FALSE(overlay->showsComposer());
    EXPECT_FALSE(overlay->isOpen());
    // Back to its board place, turn and size.
    EXPECT_EQ(overlay->placement().centre, QPointF(300, 200));
    EXPECT_EQ(overlay->placement().rotation, -4);
    EXPECT_EQ(overlay->placement().scale, 0.5 * 1.1);
    overlay->close(false); // a second close does nothing
    EXPECT_EQ(resolved.size(), 1u);
    // The second close must neither restart nor repeat the ending: onFinished comes once, after
    // 0.47 and by 0.48 seconds from the commit.
    sleeper.advance(0.47);
    EXPECT_EQ(finished, 0);
    sleeper.advance(0.01);
    EXPECT_EQ(finished, 1);
}

TEST_F(OverlayTest, EscapeEarlyKeepsTheComposerAwayAndFinishedOutlivesTheOverlay)
{
    auto overlay = open(session(false));
    overlay->show();
    // This falls after the launch at 0.06 seconds and before the composer at 0.49. With no page up
    // there is no document to wait for, so Escape resolves at once, unlike the click that commits
    // in the test above.
    sleeper.advance(0.3);
    QTest::keyClick(overlay.get(), Qt::Key_Escape);
    EXPECT_EQ(resolved, std::vector<bool>{false});
    EXPECT_EQ(overlay->placement().centre, QPointF(300, 200)); // launched: back to the board
    overlay.reset();                                           // the host removes it before the flight ends
    // This passes the 0.48 seconds a close needs. The step that calls onFinished must not depend
    // on the overlay still being alive.
    sleeper.advance(0.5);
    EXPECT_EQ(finished, 1);
}

TEST_F(OverlayTest, TheHostsCloseSignal)
{
    // The overlay closes when the signal's number changes. Passing 3 again does nothing, while 4
    // closes and its true reaches onResolve as the commit, at once because the clock has not moved
    // and no composer is up.
    auto overlay = open(session(false), 3);
    overlay->setCloseSignal(3, true); // the value it was shown with closes nothing
    EXPECT_TRUE(resolved.empty());
    overlay->setCloseSignal(4, true);
    EXPECT_EQ(resolved, std::vector<bool>{true});
}

// What a page that never loads leaves to the overlay: the text of the keys
// typed meanwhile, at the note's end, as the page would have typed it.
TEST(KeysTypedAtEnd, FollowTheLastTextAndStopAtTheCommitKey)
{
    const auto press = [](int key, const QString &text = {}, Qt::KeyboardModifiers modifiers = {}) {
        return std::make_unique<QKeyEvent>(QEvent::KeyPress, key, modifiers, text);
    };
    const PMNode bold = PMNode::doc({PMNode::paragraph(
        {PMNode::textNode(QStringLiteral("milk")),
         PMNode::textNode(QStringLiteral(" yes!"), std::vector<PMMark>{PMMark::bold()})})});
    // The unique_ptr keys make a Case movable but not copyable. An initializer list would copy its
    // elements, so keys are pushed one by one and each finished case is moved into the vector.
    struct Case {
        const char *what;
        PMNode document;
        std::vector<std::unique_ptr<QKeyEvent>> keys;
        PMNode expected;
    };
    std::vector<Case> cases;
    {
        Case c{"plain text goes on the last run, with its marks", bold, {}, {}};
        c.keys.push_back(press(Qt::Key_Space, QStringLiteral(" ")));
        c.keys.push_back(press(Qt::Key_O, QStringLiteral("o")));
        // The release carries the text o as well; if it counted, the run would read " yes! ook".
        // typedAtEnd() drops it before the journal sees it.
        c.keys.push_back(std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_O, Qt::NoModifier, "o"));
        c.keys.push_back(press(Qt::Key_K, QStringLiteral("k")));
        c.expected = PMNode::doc({PMNode::paragraph(
            {PMNode::textNode(QStringLiteral("milk")),
             PMNode::textNode(QStringLiteral(" yes! ok"), std::vector<PMMark>{PMMark::bold()})})});
        cases.push_back(std::move(c));
    }
    {
        Case c{"backspace takes back a typed key; shortcuts and keys after the commit type nothing",
               bold,
               {},
               {}};
        c.keys.push_back(press(Qt::Key_A, QStringLiteral("a")));
        c.keys.push_back(press(Qt::Key_X, QStringLiteral("x")));
        c.keys.push_back(press(Qt::Key_Backspace, QStringLiteral("\b")));
        c.keys.push_back(press(Qt::Key_B, QStringLiteral("\x02"), Qt::ControlModifier));
        c.keys.push_back(press(Qt::Key_I, QStringLiteral("i"), Qt::ControlModifier));
        // With Control held, Return ends the typing, so the z after it is dropped. Plain Return
        // starts a paragraph instead, as a later case shows.
        c.keys.push_back(press(Qt::Key_Return, QStringLiteral("\r"), Qt::ControlModifier));
        c.keys.push_back(press(Qt::Key_Z, QStringLiteral("z")));
        c.expected = PMNode::doc({PMNode::paragraph(
            {PMNode::textNode(QStringLiteral("milk")),
             PMNode::textNode(QStringLiteral(" yes!a"), std::vector<PMMark>{PMMark::bold()})})});
        cases.push_back(std::move(c));
    }
    {
        Case c{"an empty note gets a text run", PMNode::emptyDoc(), {}, {}};
        // The key code is unknown, so the character has to come from the event's text. There is no
        // run to extend, so one without marks is made.
        c.keys.push_back(press(Qt::Key_unknown, QStringLiteral("é")));
        c.expected = PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("é"))})});
        cases.push_back(std::move(c));
    }
    {
        Case c{"return starts a paragraph with no marks; the mark keys turn a mark on and off", bold, {}, {}};
        c.keys.push_back(press(Qt::Key_Return, QStringLiteral("\r")));
        c.keys.push_back(press(Qt::Key_A, QStringLiteral("a")));
        c.keys.push_back(press(Qt::Key_I, QStringLiteral("\t"), Qt::ControlModifier));
        c.keys.push_back(press(Qt::Key_B, QStringLiteral("b")));
        c.keys.push_back(press(Qt::Key_X, QStringLiteral("\x18"), Qt::ControlModifier | Qt::ShiftModifier));
        c.keys.push_back(press(Qt::Key_C, QStringLiteral("c")));
        c.keys.push_back(press(Qt::Key_I, QStringLiteral("\t"), Qt::ControlModifier));
        c.keys.push_back(press(Qt::Key_D, QStringLiteral("d")));
        c.keys.push_back(press(Qt::Key_Return, QStringLiteral("\r")));
        // Each change of marks starts a new run, hence four runs for four letters. The final
        // Return leaves a paragraph with no content at the end.
        c.expected =
            PMNode::doc({bold.content->front(),
                         PMNode::paragraph(
                             {PMNode::textNode(QStringLiteral("a")),
                              PMNode::textNode(QStringLiteral("b"), std::vector<PMMark>{PMMark::italic()}),
                              PMNode::textNode(QStringLiteral("c"),
                                               std::vector<PMMark>{PMMark::italic(), PMMark::strike()}),
                              PMNode::textNode(QStringLiteral("d"), std::vector<PMMark>{PMMark::strike()})}),
                         PMNode{QStringLiteral("paragraph"), {}, {}, {}, {}}});
        cases.push_back(std::move(c));
    }
    {
        Case c{"backspace takes back the note's own text, a whole character, and a paragraph break",
               PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("ok"))}),
                            PMNode::paragraph({PMNode::textNode(QStringLiteral("n\U0001F600"))})}),
               {},
               {}};
        // The first press removes the emoji, which is two UTF-16 units in a QString and must go as
        // one character; the second removes n. The third finds the paragraph empty and joins it to
        // the one before, so the ! lands after ok.
        c.keys.push_back(press(Qt::Key_Backspace, QStringLiteral("\b")));
        c.keys.push_back(press(Qt::Key_Backspace, QStringLiteral("\b")));
        c.keys.push_back(press(Qt::Key_Backspace, QStringLiteral("\b")));
        c.keys.push_back(press(Qt::Key_Exclam, QStringLiteral("!")));
        c.expected = PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("ok!"))})});
        cases.push_back(std::move(c));
    }
    {
        Case c{"nothing typed leaves the note as it was", bold, {}, bold};
        c.keys.push_back(press(Qt::Key_Left));
        cases.push_back(std::move(c));
    }
    // The keys as the journal takes them, typed by the app at the note's end.
    const auto typedAtEnd = [](const PMNode &document, const std::vector<std::unique_ptr<QKeyEvent>> &keys) {
        // Presses that give no action are skipped and the rest keep their order. This loop does
        // not stop at the commit key, so that rule has to be kept by actionFor() or typed().
        std::vector<QJsonObject> actions;
        for (const auto &key : keys)
            if (key->type() == QEvent::KeyPress)
                if (std::optional<QJsonObject> action = NoteJournal::actionFor(*key))
                    actions.push_back(std::move(*action));
        return AppTyping::typed({document, std::nullopt, std::nullopt, std::nullopt}, actions);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PMNode typed = typedAtEnd(c.document, c.keys);
        EXPECT_EQ(typed, c.expected) << QJsonDocument(typed.toJson()).toJson(QJsonDocument::Compact).toStdString();
    }
}
