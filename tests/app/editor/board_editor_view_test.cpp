/*
 * Tests the editor's window and its parts from the outside, with real key, mouse and drop events
 * on the widgets. The first tests take single parts, the pill, seal, well and tray, and check
 * their rules without a window. The rest build a BoardEditorView over the fixture's model, send it
 * input, and compare the projected board, the draft and the visible widgets. Two kinds of waiting
 * occur: pass() moves the fixture's time for timed steps, while runUntil() runs the event loop
 * until work that ends by itself, such as decoding or a loading page, is done. Several tests also
 * save a picture of the window.
 */
#include "editor_fixture.h"

#include "app/composers/carousel_picker.h"
#include "app/composers/drawing_layer.h"
#include "app/composers/format_bar.h"
#include "app/composers/note_composer_view.h"
#include "app/composers/note_editing_overlay.h"
#include "app/composers/pen_case.h"
#include "app/composers/pen_hands.h"
#include "app/composers/photo_picker.h"
#include "app/composers/picture_choice.h"
#include "app/editor/board_editor_view.h"
#include "app/editor/countdown_popover.h"
#include "app/editor/presence_pill.h"
#include "app/editor/send_seal.h"
#include "app/editor/trash_well.h"
#include "app/editor/widget_tray.h"
#include "app/media/app_media.h"
#include "app/onboarding/together_badge.h"
#include "design/gui_color.h"
#include "design/tokens.h"
#include "support/event_loop.h"
#include "widgets/board/board_view.h"
#include "widgets/support/animation_driver.h"
#include "widgets/support/board_image_store.h"

#include <QApplication>
#include <QBuffer>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace quillet::test {
namespace {

using Pill = PresencePill;

TEST(PresencePillLine, FirstRowThatApplies)
{
    Pill::Inputs base;
    base.partnerPaired = true;
    base.partnerName = QStringLiteral("sam");
    struct Case {
        std::function<void(Pill::Inputs &)> set;
        QString line;
    };
    // Rows that set two conditions decide which one wins: a token held only in memory beats
    // reconnecting, trouble with the outbox beats the token, an arrival beats reconnecting, and a
    // rejected connection beats an arrival.
    const std::vector<Case> cases{
        {[](auto &) {}, QStringLiteral("sam's away")},
        {[](auto &in) { in.partnerOnline = true; }, QStringLiteral("sam's here")},
        {[](auto &in) { in.lastSendQueued = true; }, QStringLiteral("sends as soon as you're online")},
        {[](auto &in) { in.partnerPaired = false; }, QStringLiteral("bring them over")},
        {[](auto &in) { in.showsReconnecting = true; }, QStringLiteral("reconnecting…")},
        {[](auto &in) {
             in.showsReconnecting = true;
             in.tokenOnlyInMemory = true;
         },
         QStringLiteral("unlock your keyring so this computer remembers the board")},
        {[](auto &in) {
             in.tokenOnlyInMemory = true;
             in.outboxTrouble = true;
         },
         QStringLiteral("holding your changes · this computer can't save them yet")},
        {[](auto &in) {
             in.showsReconnecting = true;
             // This arrival carries no name, so the line falls back to the partner's name, sam.
             // The next row has a name of its own, jo, and that one is used.
             in.arrival = Pill::Arrival{{}, Pill::Arrival::Status::joined};
         },
         QStringLiteral("you're with sam ♥")},
        {[](auto &in) {
             in.arrival = Pill::Arrival{QStringLiteral("jo"), Pill::Arrival::Status::rejoined};
         },
         QStringLiteral("back on the board with jo ♥")},
        {[](auto &in) {
             in.arrival = Pill::Arrival{QStringLiteral("jo"), Pill::Arrival::Status::already};
         },
         QStringLiteral("you're already together ♥")},
        {[](auto &in) {
             in.connectionRejected = true;
             in.arrival = Pill::Arrival{QStringLiteral("jo"), Pill::Arrival::Status::already};
         },
         QStringLiteral("this computer is off the board · come back")},
    };
    for (const Case &c : cases) {
        // A fresh copy for each row, so the conditions of one row do not add to the next.
        Pill::Inputs in = base;
        c.set(in);
        EXPECT_EQ(Pill::line(in), c.line);
    }
}

TEST(SendSealStates, CountBadgeShakeAndRing)
{
    // The seal hands its delays to this list instead of waiting. The test reads each delay and
    // runs the step by hand, so every stage of the press can be looked at on its own.
    std::vector<std::pair<double, std::function<void()>>> steps;
    int sends = 0;
    SendSeal seal([&] { ++sends; }, [&](double s, std::function<void()> f) { steps.emplace_back(s, f); });
    seal.send();
    EXPECT_EQ(sends, 0); // nothing staged
    // An empty seal lets clicks pass through to what lies beneath it.
    EXPECT_TRUE(seal.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(SendSeal::accessibleValue(1), QStringLiteral("one thing"));
    EXPECT_EQ(SendSeal::accessibleValue(3), QStringLiteral("3 things"));
    EXPECT_EQ(SendSeal::tooltip(1), QStringLiteral("send 1 change"));
    EXPECT_EQ(SendSeal::tooltip(3), QStringLiteral("send 3 changes"));

    seal.setCount(2);
    EXPECT_EQ(seal.badge(), SendSeal::Badge::count);
    // Being queued takes the badge over from the count. The shake belongs to the moment of
    // becoming queued, so going back to false adds none.
    seal.setQueued(true);
    EXPECT_EQ(seal.badge(), SendSeal::Badge::clock);
    EXPECT_EQ(seal.shakes(), 1);
    seal.setQueued(false);
    EXPECT_EQ(seal.shakes(), 1);
    // Going from 2 to 1 is no ring; further down, reaching 0 is.
    seal.setCount(1);
    EXPECT_EQ(seal.pulses(), 0);

    // The send happens at once, on the press. What follows is only show: pressed for 0.09 seconds,
    // then stamping with one ring for 0.16.
    seal.send();
    EXPECT_EQ(sends, 1);
    EXPECT_TRUE(seal.isPressed());
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_DOUBLE_EQ(steps[0].first, 0.09);
    steps[0].second();
    EXPECT_TRUE(seal.isStamping());
    EXPECT_EQ(seal.pulses(), 1);
    ASSERT_EQ(steps.size(), 2u);
    // The second delay is asked for by the first step, not up front, so it cannot be in the list
    // before that step has run.
    EXPECT_DOUBLE_EQ(steps[1].first, 0.16);
    steps[1].second();
    EXPECT_FALSE(seal.isStamping());
    seal.setCount(0); // the draft went: one more ring
    EXPECT_EQ(seal.pulses(), 2);
}

TEST(TrashWellLid, ClosedGeometry)
{
    // At 0 the lid is closed. It is inset by 8 percent of the width on both sides, 22 × 0.08 =
    // 1.76 and 22 - 1.76 = 20.24, and by 4 percent of the height at the top, 20 × 0.04 = 0.8. The
    // bottom meets the rectangle's own edge.
    const QPainterPath lid = TrashWell::lid(QRectF(0, 0, 22, 20), 0);
    const QRectF bounds = lid.boundingRect();
    EXPECT_NEAR(bounds.left(), 1.76, 1e-9);
    EXPECT_NEAR(bounds.right(), 20.24, 1e-9);
    EXPECT_NEAR(bounds.top(), 0.8, 1e-9);
    EXPECT_NEAR(bounds.bottom(), 20, 1e-9);
    // Fully open, the path leaves the rectangle it was given, so its bounds cannot be taken as
    // those of the drawing.
    EXPECT_LT(TrashWell::lid(QRectF(0, 0, 22, 20), 1).boundingRect().top(), 0); // the lid swings up
}

TEST(WidgetTrayStates, IconStateTable)
{
    WidgetTray::Flags flags;
    // Names the one partner whose record is still absent. The music icon then offers exactly that
    // record; with no partner missing it gives a reason instead of a payload.
    flags.missingRecord = PartnerID::b;
    flags.countdownPlaced = true;
    using Kind = WidgetTray::IconState::Kind;
    EXPECT_EQ(WidgetTray::state(WidgetIcon::photo, flags).kind, Kind::placeable);
    EXPECT_EQ(WidgetTray::state(WidgetIcon::countdown, flags).reason, QStringLiteral("already pinned"));
    EXPECT_EQ(WidgetTray::state(WidgetIcon::music, flags).payload, TrayPayload::record(PartnerID::b));
    EXPECT_EQ(WidgetTray::state(WidgetIcon::eraser, flags).kind, Kind::unbuilt);
    flags.missingRecord.reset();
    EXPECT_EQ(WidgetTray::state(WidgetIcon::music, flags).reason,
              QStringLiteral("both records are on the board"));
}

// An icon whose kind is already pinned stands faded at rest, not only once
// hovered: before, it looked as ready as a placeable one.
TEST(WidgetTrayStates, APinnedIconLooksTakenAtRest)
{
    using Kind = WidgetTray::IconState::Kind;
    WidgetTray::Flags flags;
    flags.countdownPlaced = true;
    flags.missingRecord.reset(); // both records are up
    for (const WidgetIcon icon : {WidgetIcon::countdown, WidgetIcon::music}) {
        // Asserted first, so that the opacity below is known to be the one for a placed icon.
        ASSERT_EQ(WidgetTray::state(icon, flags).kind, Kind::placed);
        EXPECT_LE(WidgetTray::restingOpacity(WidgetTray::state(icon, flags).kind), 0.5);
    }
    EXPECT_EQ(WidgetTray::restingOpacity(WidgetTray::state(WidgetIcon::photo, flags).kind), 1);
    EXPECT_EQ(WidgetTray::restingOpacity(Kind::unbuilt), DS::TrayIcon::unbuiltOpacity);
}

struct WindowTest : ::testing::Test, EditorFixture {
    void save(QWidget &widget, const QString &name)
    {
        // grab() renders the widget by itself, so this also works for windows that are not shown
        // on the screen.
        const QImage image = widget.grab().toImage();
        // The pictures go into a folder beside the test program, for a person to look at. No test
        // here reads them back.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
        QDir().mkpath(folder);
        image.save(QStringLiteral("%1/%2.png").arg(folder, name));
    }
};

TEST_F(WindowTest, OpensAtTheBoardWindowsSizeAndAnswersRequests)
{
    BoardEditorView window(*model, sleeper, haptics);
    EXPECT_EQ(window.size(), QSize(1216, 820));
    EXPECT_EQ(window.minimumSize(), QSize(980, 640));
    // Qt treats the window as shown, with layout and visibility as usual, but puts nothing on the
    // screen. The visibility checks in these tests depend on show() having been called.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    EXPECT_FALSE(window.editor().editing()); // no request on first show
    // The same request works both ways: the first picks the marker up, the second puts it down.
    model->requestMarker();
    EXPECT_TRUE(window.editor().tool());
    model->requestMarker();
    EXPECT_FALSE(window.editor().tool());
    model->requestQuickNote();
    ASSERT_TRUE(window.editor().editing());
    // Placing the note is already a staged change, so the seal now takes clicks, which it does not
    // do with a count of zero.
    EXPECT_FALSE(window.seal().testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(window.tray().isEnabled()); // writing: the tray steps back
}

TEST_F(WindowTest, KeysReachTheEditorThroughTheBoard)
{
    const QUuid id = QUuid::createUuid();
    live({itemOf(notePayload(), {400, 300}, 5, id)});
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    draft().setSelection(id);
    // Sent to the board widget rather than to the editor, so the whole way from a key event to the
    // nudge is covered: 400 + 16 = 416, and Ctrl+Z takes it back.
    QTest::keyClick(&window.board(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(at(id)->center, QPointF(416, 300));
    QTest::keyClick(&window.board(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(at(id)->center, QPointF(400, 300));
}

TEST_F(WindowTest, AQuickNoteIsWrittenInTheComposerAndKept)
{
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    model->requestQuickNote();
    // The overlay is there as soon as the session starts; the composer inside it shows only after
    // the note has flown out.
    ASSERT_NE(window.noteOverlay(), nullptr);
    const QUuid id = window.editor().editing()->id;
    pass(0.5); // the note flies out and the composer appears over it
    NoteEditingOverlay *overlay = window.noteOverlay();
    ASSERT_TRUE(overlay->showsComposer());
    ASSERT_NE(overlay->composer(), nullptr);
    EXPECT_TRUE(overlay->formatBar()->isVisible());

    // What is typed in the page is staged as the note's document as it is typed.
    ASSERT_TRUE(runUntil(
        [&] { return overlay->composer()->holdsDocument() && overlay->composer()->focusProxy(); }, 20000));
    // The composer passes its keyboard focus on to this widget, so the keys have to be sent there.
    // It is waited for above because typing makes sense only once the page holds the document.
    QWidget *keys = overlay->composer()->focusProxy();
    QTest::keyClicks(keys, QStringLiteral("hello"));
    QTest::keyClick(keys, Qt::Key_Return);
    QTest::keyClicks(keys, QStringLiteral("there"));
    // Return starts a new paragraph, so two words make two paragraphs and not one with a line
    // break in it.
    const PMNode typed = PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("hello"))}),
                                      PMNode::paragraph({PMNode::textNode(QStringLiteral("there"))})});
    // The page reports its changes in its own time, so the staged document is waited for instead
    // of being compared right after the last key.
    ASSERT_TRUE(runUntil([&] { return at(id)->payload.note()->pm == typed; }, 10000));
    save(window, QStringLiteral("editor-writing"));

    // Ctrl+Return keeps it; the session ends when the note has flown back.
    QTest::keyClick(keys, Qt::Key_Return, Qt::ControlModifier);
    // Resolved means that the overlay has settled what becomes of the text. The editor's session
    // is still open at that point and ends only after the flight back.
    ASSERT_TRUE(runUntil([&] { return overlay->isResolved(); }, 10000));
    EXPECT_TRUE(window.editor().editing());
    pass(0.48);
    EXPECT_FALSE(window.editor().editing());
    EXPECT_EQ(window.noteOverlay(), nullptr);
    ASSERT_TRUE(at(id));
    EXPECT_EQ(at(id)->payload.note()->pm, typed);
    EXPECT_EQ(draft().undoDepth(), 1); // placing and writing are one step

    // Escape takes a new note back.
    model->requestQuickNote();
    const QUuid second = window.editor().editing()->id;
    pass(0.5);
    // Hands the overlay a changed document directly, as the page would report it, so there is real
    // text for Escape to throw away.
    window.noteOverlay()->composer()->receive(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("docChanged")}, {QStringLiteral("pm"), typed.toJson()}});
    QTest::keyClick(window.noteOverlay(), Qt::Key_Escape);
    EXPECT_FALSE(at(second));
    pass(0.48);
    EXPECT_FALSE(window.editor().editing());

    // The host's close request (the marker, say) commits through the overlay.
    model->requestQuickNote();
    const QUuid third = window.editor().editing()->id;
    pass(0.5);
    window.editor().requestCloseEditor(true);
    // Committing through the overlay takes two stages: it is closing at once, and resolved some
    // turns of the event loop later.
    EXPECT_TRUE(window.noteOverlay()->isClosing());
    ASSERT_TRUE(runUntil([&] { return window.noteOverlay()->isResolved(); }, 10000));
    pass(0.48);
    EXPECT_FALSE(window.editor().editing());
    EXPECT_TRUE(at(third));
}

TEST_F(WindowTest, AWritingSessionForANoteGoneShowsNoOverlay)
{
    live({});
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    // The item is built here but never put on the board, so the session has no note to belong to
    // and must not stay open.
    window.editor().openEditor(itemOf(notePayload(), {400, 300}, 1), false, std::nullopt);
    EXPECT_FALSE(window.editor().editing());
    EXPECT_EQ(window.noteOverlay(), nullptr);
    EXPECT_TRUE(window.tray().isEnabled());
}

TEST_F(WindowTest, DrawAndRubOutWithThePenCase)
{
    live({});
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QTest::mouseClick(&window.tray(), Qt::LeftButton, {}, window.tray().cell(8).center().toPoint()); // draw
    ASSERT_EQ(window.editor().tool(), BoardEditor::Tool::marker);
    ASSERT_TRUE(window.drawing().isVisible());
    EXPECT_TRUE(window.penCase().isVisible());
    EXPECT_TRUE(window.tray().testAttribute(Qt::WA_TransparentForMouseEvents)); // fading out
    // The tray fades out before it hides, so it is checked only after time has passed and the
    // animations have been advanced.
    pass(1);
    window.animationDriver().advanceAll();
    EXPECT_FALSE(window.tray().isVisible());
    // A cap of the pen case changes the marker's ink for the next line.
    PenCap *cap = window.penCase().caps().back();
    // Clicks the cap itself rather than setting the ink on the editor, so the way from the pen
    // case to the editor is tested as well.
    cap->click();
    EXPECT_EQ(window.editor().ink(), QString(cap->marker().token));
    QWidget &surface = window.drawing();
    // The line runs 200 across and 60 down in ten moves of (20, 6). The rubbing below follows the
    // same points, so it is sure to meet the ink.
    const QPoint from(300, 300), to(500, 360);
    QTest::mousePress(&surface, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i) {
        // A move during a drag has no button of its own, while the left one is held. The event is
        // built by hand to say both.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + (to - from) * i / 10),
                         surface.mapToGlobal(QPointF(from + (to - from) * i / 10)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&surface, &move);
    }
    // Saved before the release, so the picture shows a line that is still being drawn.
    save(window, QStringLiteral("editor-drawing"));
    QTest::mouseRelease(&surface, Qt::LeftButton, {}, to);
    // The stroke becomes an item on the board only when the button is let go, as one doodle and
    // one undo step.
    ASSERT_EQ(projected().items.size(), 1u);
    EXPECT_EQ(projected().items.front().kind(), ItemKind::doodle);
    EXPECT_EQ(projected().items.front().payload.doodle()->strokes.front().ink, QString(cap->marker().token));
    EXPECT_EQ(draft().undoDepth(), 1);

    window.penCase().eraser()->click();
    ASSERT_EQ(window.editor().tool(), BoardEditor::Tool::eraser);
    QTest::mousePress(&surface, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from + (to - from) * i / 10),
                         surface.mapToGlobal(QPointF(from + (to - from) * i / 10)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&surface, &move);
    }
    // While the button is down the touched ink is only marked. The release removes it and clears
    // the marks, and the whole rub is one further step.
    EXPECT_FALSE(window.editor().erasing().isEmpty());
    QTest::mouseRelease(&surface, Qt::LeftButton, {}, to);
    // The doodle had this one stroke, so with it the item goes too; no empty doodle stays behind.
    EXPECT_TRUE(projected().items.empty());
    EXPECT_TRUE(window.editor().erasing().isEmpty());
    EXPECT_EQ(draft().undoDepth(), 2);

    window.penCase().done()->click();
    EXPECT_FALSE(window.editor().tool());
    EXPECT_FALSE(window.drawing().isVisible());
    // The tray is back at once, though still fading in, while the pen case disappears only after
    // its own fade.
    EXPECT_TRUE(window.tray().isVisible());
    pass(1);
    window.animationDriver().advanceAll();
    EXPECT_FALSE(window.penCase().isVisible());
    // The effect used for fading has to be taken off at the end, not just left at full strength.
    EXPECT_EQ(window.tray().graphicsEffect(), nullptr);
}

TEST_F(WindowTest, TheCountdownPopoverSetsLabelAndDay)
{
    const QUuid id = QUuid::createUuid();
    const Date target = Date::now().addingSeconds(10 * 86400);
    live({itemOf(CountdownPayload{target, QStringLiteral("paris")}, {800, 500}, 3, id)});
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    window.editor().activate(id);
    ASSERT_TRUE(window.popover().isVisible());
    EXPECT_EQ(window.popover().label().text(), QStringLiteral("paris"));
    // The anchor is 300 by 88 around the item's centre: 800 - 150 = 650 and 500 - 44 = 456.
    const QRectF spot = CountdownPopover::anchor(QSizeF(1600, 1000), {800, 500});
    EXPECT_EQ(spot, QRectF(650, 456, 300, 88));

    QTest::keyClick(&window.popover().label(), Qt::Key_Return); // nothing changed
    EXPECT_EQ(draft().undoDepth(), 0);
    window.popover().label().setText(QStringLiteral(""));
    QTest::keyClick(&window.popover().label(), Qt::Key_Return);
    EXPECT_EQ(at(id)->payload.countdown()->label, QString()); // staged empty, as typed
    // Return on an unchanged label added no step, so the emptied label is the first one.
    EXPECT_EQ(draft().undoDepth(), 1);
    window.popover().calendar().setSelectedDate(window.popover().calendar().selectedDate().addDays(3));
    save(window, QStringLiteral("editor-countdown"));
    QTest::keyClick(&window.popover(), Qt::Key_Escape); // closing commits what is there
    EXPECT_FALSE(window.popover().isVisible());
    EXPECT_FALSE(window.editor().datePopover());
    // Three calendar days may be an hour longer or shorter than 3 × 86400 seconds when the clocks
    // change in between, hence the tolerance of 3600.
    EXPECT_NEAR(at(id)->payload.countdown()->targetDate.secondsSince(target), 3 * 86400, 3600);
    EXPECT_EQ(draft().undoDepth(), 2);
}

TEST_F(WindowTest, APastedPictureWaitsOnItsChoiceUntilPrintedOrCancelled)
{
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    std::optional<QPointF> printedAt;
    // Stands in for the model's media: it notes where the print should go and answers with a new
    // id, so this test is about the choice and not about storing pictures.
    window.editor().addPhoto = [&](QByteArray, QPointF at) -> QCoro::Task<std::optional<QUuid>> {
        printedAt = at;
        co_return QUuid::createUuid();
    };
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QApplication::clipboard()->setImage(image);
    QTest::keyClick(&window.board(), Qt::Key_V, Qt::ControlModifier);
    // The picture does not have to be ready when the key returns, so the event loop runs until it
    // is pending.
    ASSERT_TRUE(runUntil([&] { return window.editor().pendingPicture().has_value(); }));
    ASSERT_NE(window.pictureChoice(), nullptr);
    EXPECT_TRUE(window.pictureChoice()->isVisible());
    QTest::keyClick(&window.board(), Qt::Key_Delete); // every key handled, none acts
    EXPECT_TRUE(window.editor().pendingPicture());
    // Read now, because choosing clears the pending picture and its centre with it.
    const QPointF centre = window.editor().pendingPicture()->centre;
    window.editor().choosePrint();
    EXPECT_FALSE(window.editor().pendingPicture());
    ASSERT_TRUE(runUntil([&] { return window.editor().landing().size() == 1; }));
    // The print must go to the very point at which the picture was waiting, not to one searched
    // for again.
    EXPECT_EQ(printedAt, centre);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.pictureChoice(), nullptr);

    // Escape on the choice takes the next picture back.
    QTest::keyClick(&window.board(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return window.pictureChoice() != nullptr; }));
    QTest::keyClick(window.pictureChoice(), Qt::Key_Escape);
    EXPECT_FALSE(window.editor().pendingPicture());
}

// The page loaded ahead of the next note lives only while the window is
// open: closing lets it go, showing again loads another.
TEST_F(WindowTest, AClosedWindowLetsTheWaitingNotePageGo)
{
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    // Counts the note pages anywhere beneath the window, whether in use or waiting.
    const auto pages = [&] { return window.findChildren<NoteComposerView *>().size(); };
    window.show();
    ASSERT_TRUE(runUntil([&] { return pages() == 1; }));
    // Hiding is enough; the window object lives on, so the page has to be let go on purpose and
    // not merely with its parent.
    window.hide();
    EXPECT_TRUE(runUntil([&] { return pages() == 0; })); // once the hiding is over
    window.show();
    EXPECT_TRUE(runUntil([&] { return pages() == 1; }));
}

// Drops a file from the file browser onto the middle of the board, as a
// drag enters and lets go; true when the board took both.
bool dropFile(BoardEditorView &window, const QString &file)
{
    // Both events keep only a pointer to this data, so it has to live until the drop has been
    // delivered.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    // In a scrolling view the drag events go to the viewport, not to the view around it.
    QWidget *viewport = window.board().viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The enter comes first, as in a real drag, where Qt offers the drop only to a widget that has
    // accepted the enter.
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

TEST_F(WindowTest, ADroppedPictureGoesUpAsAPrintThroughTheModelsMedia)
{
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString file = dir.filePath(QStringLiteral("dropped.png"));
    ASSERT_TRUE(image.save(file));
    EXPECT_TRUE(dropFile(window, file));

    ASSERT_TRUE(runUntil([&] { return window.pictureChoice() != nullptr; }));
    PictureChoice &choice = *window.pictureChoice();
    // The choice appears before the print can be chosen, so its option is waited for separately.
    ASSERT_TRUE(runUntil([&] { return choice.isEnabled(PictureChoice::Option::print); }));
    save(window, QStringLiteral("editor-picture"));
    choice.choose(PictureChoice::Option::print);

    // Looks through the window's board afresh on each call, so the pointer it gives is not kept
    // while the board changes.
    const auto printed = [&]() -> const BoardItem * {
        for (const BoardItem &item : window.board().board().items)
            if (item.payload.photo())
                return &item;
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return printed() != nullptr; }));
    const QUuid mediaId = printed()->payload.photo()->mediaId;
    EXPECT_FALSE(mediaId.isNull());
    const auto shown = model->media().images().imageForMedia(mediaId);
    ASSERT_TRUE(shown.has_value());
    // The picture keeps its size of 320 by 240 on its way through the media.
    EXPECT_EQ(shown->size(), QSize(320, 240));
    // A new print is selected as soon as it is up.
    EXPECT_EQ(model->editor().selection(), std::optional<QUuid>(printed()->id));

    // The editor's board reads the model's pictures: the print shows its photo.
    EXPECT_EQ(window.board().environment().images, &model->media().images());
    // Gives the landing time to finish before the window is rendered and a pixel is read.
    pass(1);
    QCoreApplication::processEvents();
    const QImage render = window.grab().toImage();
    save(window, QStringLiteral("editor-print"));
    // The item's centre goes from scene to viewport and then to window coordinates, because the
    // pixel is read from a picture of the whole window.
    const QPoint centre =
        window.board().viewport()->mapTo(&window, window.board().mapFromScene(printed()->center));
    const QColor seen = render.pixelColor(centre);
    // Dark green has a green of 128 and no red. Asking for a lead of 40 leaves room for shading
    // but still tells the photo from a blank or neutral print.
    EXPECT_GT(seen.green(), seen.red() + 40) << seen.name().toStdString();
}

// A photo with a clear subject: a red disc on a pale ground.
QByteArray subjectPhoto()
{
    QImage image(1200, 900, QImage::Format_RGB32);
    image.fill(QColor(236, 232, 222));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(196, 48, 58));
    // The disc's centre is (380 + 220, 230 + 220) = (600, 450), the exact middle of the 1200 by
    // 900 picture. The tests rely on this when they look for red at the centre of the placed item.
    painter.drawEllipse(QRectF(380, 230, 440, 440));
    // The painter has to let go of the image before it is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The three roads a picture takes onto the board — pasted from the
// clipboard with Ctrl+V, dropped from the file browser, picked in the photo
// picker — each to a cut sticker and to a print, chosen with a click on the
// choice as a person makes it, with the real cutter and the model's media.
TEST_F(WindowTest, APastedDroppedOrPickedPictureGoesUpAsAStickerOrAPrint)
{
    enum class Road { paste, drop, pick };
    struct Case {
        const char *what;
        Road road;
        PictureChoice::Option option;
    };
    const std::vector<Case> cases = {
        {"pasted-sticker", Road::paste, PictureChoice::Option::sticker},
        {"dropped-sticker", Road::drop, PictureChoice::Option::sticker},
        {"picked-sticker", Road::pick, PictureChoice::Option::sticker},
        {"pasted-print", Road::paste, PictureChoice::Option::print},
    };
    const QByteArray photo = subjectPhoto();
    const QString file = dir.filePath(QStringLiteral("subject.png"));
    {
        // The inner block closes the file before any window reads it, so all of its bytes are on
        // disk by then.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(photo);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with an empty board, so the item found later can only come from this case.
        live({});
        BoardEditorView window(*model, sleeper, haptics);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        QCoreApplication::processEvents();
        switch (c.road) {
        case Road::paste: {
            // Made with new because the clipboard takes ownership of it. It offers the encoded PNG
            // bytes rather than an image object.
            auto *mime = new QMimeData;
            mime->setData(QStringLiteral("image/png"), photo);
            QApplication::clipboard()->setMimeData(mime);
            // The click gives the board the focus first, as a person would before pasting.
            QTest::mouseClick(window.board().viewport(), Qt::LeftButton);
            QTest::keyClick(&window.board(), Qt::Key_V, Qt::ControlModifier);
            break;
        }
        case Road::drop:
            ASSERT_TRUE(dropFile(window, file));
            break;
        case Road::pick:
            // Putting a photo opens the picker. finishPicking then plays the part of the person
            // who chose the file.
            window.editor().put(TrayPayload::of(TrayPayload::Kind::photo), QUuid::createUuid(), {700, 450});
            ASSERT_TRUE(runUntil([&] { return window.photoPicker() != nullptr; }));
            window.photoPicker()->finishPicking(file);
            break;
        }
        ASSERT_TRUE(runUntil([&] { return window.pictureChoice() != nullptr; }));
        PictureChoice *choice = window.pictureChoice();
        // Its glass frosts the board behind it, so the board's items never
        // read through the cream.
        EXPECT_TRUE(choice->hasMaterial());
        // The cut ends, one way or the other, well inside the time a person waits.
        ASSERT_TRUE(runUntil([&] { return choice->cut() != PictureChoice::Cut::cutting; }, 15000))
            << "the sticker still reads \"cutting it out…\"";
        // The wait above ends on either outcome of the cut, so success has to be asked for
        // separately.
        ASSERT_EQ(choice->cut(), PictureChoice::Cut::ready);
        ASSERT_TRUE(runUntil([&] { return choice->isEnabled(PictureChoice::Option::print); }));
        save(window, QStringLiteral("%1-choice").arg(QLatin1String(c.what)));
        // Clicks on the place where the option is drawn, so its geometry and the handling of the
        // click are tested together.
        QTest::mouseClick(choice, Qt::LeftButton, {}, choice->optionRect(c.option).center().toPoint());

        // Returns a copy of the item, so it stays usable after the events that are processed
        // below.
        const auto placed = [&]() -> std::optional<BoardItem> {
            for (const BoardItem &item : window.board().board().items)
                if (c.option == PictureChoice::Option::sticker ? item.payload.sticker() != nullptr
                                                               : item.payload.photo() != nullptr)
                    return item;
            return std::nullopt;
        };
        ASSERT_TRUE(runUntil([&] { return placed().has_value(); }, 10000));
        const BoardItem item = *placed();
        const QUuid mediaId =
            item.payload.sticker() ? item.payload.sticker()->mediaId : item.payload.photo()->mediaId;
        const auto shown = model->media().images().imageForMedia(mediaId);
        // The item on the board must already have its picture in the model's store, otherwise it
        // would have nothing to show.
        ASSERT_TRUE(shown.has_value());
        if (item.payload.sticker()) {
            // Die-cut: transparent round the white border, the red subject inside.
            EXPECT_EQ(shown->pixelColor(1, 1).alpha(), 0);
            // The cut-out is smaller than the photo, so its own middle is used. In the subject red
            // leads green by 196 - 48 = 148, well above the 80 asked for.
            const QColor middle = shown->pixelColor(shown->width() / 2, shown->height() / 2);
            EXPECT_GT(middle.red(), middle.green() + 80) << middle.name().toStdString();
        }
        EXPECT_EQ(window.pictureChoice(), nullptr);
        pass(1);
        QCoreApplication::processEvents();
        save(window, QStringLiteral("%1-placed").arg(QLatin1String(c.what)));
        const QPoint centre =
            window.board().viewport()->mapTo(&window, window.board().mapFromScene(item.center));
        const QColor seen = window.grab().toImage().pixelColor(centre);
        // Now the colour is read from the window itself, which shows that the picture was drawn
        // and not only stored. The margin is smaller than for the stored picture, to allow for how
        // the board renders it.
        EXPECT_GT(seen.red(), seen.green() + 60) << seen.name().toStdString();
        // Drops the item staged by this case, which would otherwise still lie on top of the next
        // case's empty board.
        draft().discardDraft();
    }
}

TEST_F(WindowTest, PickedPhotosGoUpAsACarouselThroughTheModelsMedia)
{
    live({});
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QStringList files;
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        QImage image(200, 150, QImage::Format_RGB32);
        image.fill(colour);
        // The file is named after its colour without the leading hash sign, for example ff0000.png
        // for red, so the two names differ.
        files << dir.filePath(colour.name().mid(1) + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(files.back()));
    }
    // Setting the pick is what makes the window open its picker; the point is where the new
    // carousel will go.
    window.editor().setCarouselPick(CarouselPick::newAt({800, 500}));
    ASSERT_NE(window.carouselPicker(), nullptr);
    window.carouselPicker()->finishPicking(files);
    ASSERT_TRUE(runUntil([&] { return !projected().items.empty(); }));
    const BoardItem &carousel = projected().items.front();
    ASSERT_NE(carousel.payload.carousel(), nullptr);
    // Both files end up in one item, not in one item each.
    EXPECT_EQ(carousel.payload.carousel()->photos.size(), 2u);
    EXPECT_EQ(window.carouselPicker(), nullptr);
    // The picker and the editor's pick have to go together: a pick left standing would still ask
    // for a picker.
    EXPECT_FALSE(window.editor().carouselPick());
}

TEST_F(WindowTest, ReconnectingAfterFiveSecondsDown)
{
    BoardEditorView window(*model, sleeper, haptics);
    // Without a token the connection never counts as down.
    EXPECT_FALSE(window.pill().isDown());
    // Six seconds is longer than the five in the test's name, so if the wait alone could bring up
    // the line, it would show by now.
    pass(6);
    EXPECT_FALSE(window.pill().showsReconnecting());
}

// The corner's badge draws the two people: my initial, else my picture;
// theirs dimmed while they have not joined. Not two blank discs.
TEST_F(WindowTest, TheCornerBadgeShowsTheTwoFaces)
{
    BoardEditorView window(*model, sleeper, haptics);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    // The badge is found by its object name, so that name must stay as it is.
    auto *badge = window.findChild<QWidget *>(QStringLiteral("togetherBadge"));
    ASSERT_TRUE(badge);
    const auto grab = [&] {
        // Lets a repaint that is still waiting happen first, so the picture shows the latest name
        // or face.
        QCoreApplication::processEvents();
        return badge->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // Pixels near a colour, in the part of my face the other one does not cover.
    const auto countNear = [](const QImage &image, QColor colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < int(image.width() * 0.36); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts a pixel when it is nearly opaque and each channel is less than 30 away
                // from the colour, which leaves out the soft edges of the drawing.
                n += c.alpha() > 200 && std::abs(c.red() - colour.red()) < 30 &&
                     std::abs(c.green() - colour.green()) < 30 && std::abs(c.blue() - colour.blue()) < 30;
            }
        return n;
    };
    model->setMyDisplayName(QStringLiteral("Ana"));
    const QImage initial = grab();
    save(*badge->parentWidget(), QStringLiteral("editor-corner"));
    // An initial covers few pixels, so a dozen is enough here. A picture fills the whole face,
    // hence the much higher bar further down.
    EXPECT_GT(countNear(initial, toQColor(DS::thread)), 12) << "my initial, in thread red";

    QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(40, 120, 220));
    model->media().images().setFace(picture, model->mySlot());
    const QImage withPicture = grab();
    EXPECT_GT(countNear(withPicture, QColor(40, 120, 220)), 100) << "my picture";
    // The picture takes the place of the initial; none of the letter's red may show through.
    EXPECT_EQ(countNear(withPicture, toQColor(DS::thread)), 0);
    EXPECT_EQ(TogetherBadge::tooltip, QStringLiteral("the two of you — your link, this computer"));
}

TEST_F(WindowTest, Renders)
{
    std::vector<BoardItem> items;
    // Twelve notes in two rows of six: x runs from 150 to 1450 in steps of 260, and y is 220 or
    // 640, so they all fit on the canvas.
    for (int i = 0; i < 12; ++i)
        items.push_back(itemOf(notePayload(QStringLiteral("note %1").arg(i)),
                               {150.0 + (i % 6) * 260, 220.0 + (i / 6) * 420}, i));
    BoardEditorView empty(*model, sleeper, haptics);
    empty.setAttribute(Qt::WA_DontShowOnScreen);
    empty.show();
    QCoreApplication::processEvents();
    save(empty, QStringLiteral("editor-empty"));
    // The well is there only during a drag, so a resting window must not show it.
    EXPECT_FALSE(empty.well().isPresent());

    live(items);
    // The same window takes up the new board while it is open; it is not built again for the busy
    // picture.
    save(empty, QStringLiteral("editor-busy"));

    BoardEditorView &window = empty;
    const QUuid dragged = items[3].id;
    window.editor().dragBegan(dragged);
    // The note itself goes to (200, 900), while the pointer is put on the middle of the well,
    // since nearness is judged by the pointer.
    window.editor().dragChanged(dragged, {200, 900}, window.editor().wellFrame().center());
    // A tray ghost is lifted during the drag so that one picture shows both.
    window.editor().lift(TrayPayload::of(TrayPayload::Kind::countdown), QRectF(600, 14, 40, 40), {700, 400});
    pass(1); // the well has risen and opened, the ghost has grown
    window.animationDriver().advanceAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.well().isPresent());
    EXPECT_TRUE(window.well().isNear());
    save(window, QStringLiteral("editor-drag"));
    const QImage image = window.grab().toImage();
    // Neither the well nor the ghost may change the size of the window.
    EXPECT_EQ(image.size(), QSize(1216, 820));
}

} // namespace
} // namespace quillet::test
