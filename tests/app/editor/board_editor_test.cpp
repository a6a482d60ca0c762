/*
 * Drives the board editor through its public calls and checks what ends up on the projected board,
 * in the draft's undo depth and in the haptics played. The fixture puts items on the live board,
 * the editor stages changes in the draft, and at() and projected() read the two combined. Much of
 * it counts steps: one gesture should add one undo step, and a refused one should add none.
 * Delayed work such as flights, hints and closing notes moves only when a test calls pass(), so
 * the checks before and after that call describe two different moments.
 */
#include "editor_fixture.h"

#include "core/model/board_constants.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace quillet::test {
namespace {

using Pattern = Haptics::Pattern;

// The three items sit at different layers: note at z 5, photo at 2, sticker at 1. The note is on
// top, so a test that lifts the photo can tell a real change of layer from one that merely kept
// its place.
struct EditorTest : ::testing::Test, EditorFixture {
    QUuid note = QUuid::createUuid(), photo = QUuid::createUuid(), sticker = QUuid::createUuid();
    void SetUp() override
    {
        live({itemOf(notePayload(), {400, 300}, 5, note),
              itemOf(PhotoPayload{QUuid::createUuid(), QStringLiteral("us"), std::nullopt, std::nullopt},
                     {900, 500}, 2, photo),
              itemOf(StickerPayload{}, {1200, 700}, 1, sticker)});
        // Without this frame no release can take an item down; the test that needs that case sets
        // an empty one itself.
        editor->setWellFrame(QRectF(20, 900, 56, 56)); // centre (48, 928)
    }
};

TEST_F(EditorTest, ADragIsOneUndoStepRestoringPositionAndLayer)
{
    editor->dragBegan(photo);
    EXPECT_TRUE(editor->isDraggingItem());
    // A drag reports two points: where the item goes on the canvas, and where the pointer is. They
    // are equal here, while the well tests below pull them apart.
    editor->dragChanged(photo, {1000, 600}, {1000, 600});
    editor->dragEnded(photo, {1000, 600}, {1000, 600});
    EXPECT_FALSE(editor->isDraggingItem());
    ASSERT_TRUE(at(photo));
    EXPECT_EQ(at(photo)->center, QPointF(1000, 600));
    // The dragged photo has to end above the note at z 5, not merely above its own old layer 2.
    EXPECT_GT(at(photo)->z, 5);
    EXPECT_EQ(draft().undoDepth(), 1);
    EXPECT_EQ(haptics->played.back().first, Pattern::alignment);
    // Centre and layer must be staged in the same step. Were the lift a step of its own, this
    // single undo would bring back only one of the two.
    draft().undo();
    EXPECT_EQ(at(photo)->center, QPointF(900, 500));
    EXPECT_EQ(at(photo)->z, 2);
}

TEST_F(EditorTest, AReleaseWithin80PointsOfTheWellTakesTheItemDown)
{
    struct Case {
        QPointF pointer;
        bool takenDown;
    };
    // The distance is measured from the well's centre and the limit itself counts: 128 - 48 = 80
    // is a hit, while 128.5 gives 80.5 and misses. The third case is the centre itself.
    for (const Case &c : {Case{{128, 928}, true}, Case{{128.5, 928}, false}, Case{{48, 928}, true}}) {
        SCOPED_TRACE(c.pointer.x());
        editor->dragBegan(note);
        // The item's canvas point stays at (300, 300) in all three cases, so only the pointer can
        // decide whether the well is hot.
        editor->dragChanged(note, {300, 300}, c.pointer);
        EXPECT_EQ(editor->isTrashHot(), c.takenDown);
        editor->dragEnded(note, {300, 300}, c.pointer);
        // The well cools on release in both outcomes, hit or miss.
        EXPECT_FALSE(editor->isTrashHot());
        EXPECT_EQ(at(note) == nullptr, c.takenDown);
        if (c.takenDown) {
            // The drag and the take-down are two steps; one undo brings it back.
            draft().undo();
            ASSERT_TRUE(at(note));
        }
        // Takes back the move itself, so the next case starts again with the note at (400, 300). A
        // case that hit the well has needed two undos by now, a miss just this one.
        draft().undo();
    }
}

TEST_F(EditorTest, NoWellFrameNoTakeDownAndReleasesClampIntoTheCanvas)
{
    // An empty rectangle stands for a well that is not there, so the release below is an ordinary
    // move.
    editor->setWellFrame(QRectF());
    editor->dragBegan(note);
    // Each axis is clamped by itself to the 1600 by 1000 canvas: x goes from -20 up to 0 and y
    // from 1200 down to 1000.
    editor->dragEnded(note, {-20, 1200}, {0, 0});
    ASSERT_TRUE(at(note));
    EXPECT_EQ(at(note)->center, QPointF(0, 1000));
}

TEST_F(EditorTest, RescaleRotateAndCaptionFollowTheirRules)
{
    const auto doodle = itemOf(DoodlePayload{}, {100, 100}, 9);
    live({itemOf(notePayload(), {1590, 500}, 5, note), doodle,
          itemOf(PhotoPayload{QUuid::createUuid(), QStringLiteral("us"), std::nullopt, std::nullopt},
                 {900, 500}, 2, photo)});
    struct Case {
        QUuid id;
        double scale;
        bool staged;
    };
    // A refused scale stages nothing at all. 2.5 is turned away rather than clamped, since a clamp
    // to 2.0 would show up as a step. NaN needs its own row because comparisons with it are false,
    // so a check for "too small or too large" lets it through. The limit 2.0 itself is allowed.
    for (const Case &c : {Case{doodle.id, 1.5, false}, Case{note, 1.0, false}, Case{note, 2.5, false},
                          Case{note, std::nan(""), false}, Case{note, 2.0, true}}) {
        // Read again for each case, because the draft keeps its steps from one case to the next
        // and only the difference says what this call did.
        const auto depth = draft().undoDepth();
        editor->rescale(c.id, c.scale);
        EXPECT_EQ(draft().undoDepth() - depth, c.staged ? 1 : 0) << c.scale;
    }
    EXPECT_EQ(at(note)->scale, 2.0);

    editor->rotate(note, 14, true);
    EXPECT_EQ(at(note)->rotationDegrees, 14);

    const auto depth = draft().undoDepth();
    // Committing the caption the photo already has must not leave an undo step that appears to do
    // nothing.
    editor->commitCaption(photo, QStringLiteral("us"));
    EXPECT_EQ(draft().undoDepth(), depth);
    // The spaces at both ends are kept: the caption is stored as typed, without trimming.
    editor->commitCaption(photo, QStringLiteral(" at the sea "));
    EXPECT_EQ(at(photo)->payload.photo()->caption, QStringLiteral(" at the sea "));
    EXPECT_EQ(draft().undoDepth(), depth + 1);
}

TEST_F(EditorTest, ActivatingActsByKind)
{
    // One call, three results: a sticker is only selected, a photo starts caption editing, and a
    // note opens a writing session.
    editor->activate(sticker);
    EXPECT_EQ(draft().selection(), sticker);
    EXPECT_FALSE(editor->editing());
    editor->activate(photo);
    EXPECT_EQ(editor->captionEditing(), photo);
    editor->select(note); // another item ends caption editing
    EXPECT_FALSE(editor->captionEditing());
    editor->activate(note);
    ASSERT_TRUE(editor->editing());
    EXPECT_EQ(editor->editing()->id, note);
    EXPECT_FALSE(editor->editing()->isNew);
    // The open note is tracked in two places, the editor's session and the draft's writing id.
    // Both have to be set here, and the tests on ending a session check that both are cleared.
    EXPECT_EQ(draft().writing(), note);
    // The board hides just the note being written, so it is not drawn a second time beneath the
    // one that is open.
    EXPECT_EQ(editor->decoration().hidden, QSet<QUuid>{note});
    EXPECT_DOUBLE_EQ(editor->saturation(), 0.82);
    // An id that is not on the board leaves the selection and the session as they were.
    editor->activate(QUuid::createUuid()); // gone: nothing
    EXPECT_EQ(draft().selection(), note);
}

TEST_F(EditorTest, WipingInkRemovesEveryDoodleOnTheItemInOneStep)
{
    std::vector<BoardItem> items{itemOf(notePayload(), {400, 300}, 5, note)};
    for (int i = 0; i < 3; ++i) {
        DoodlePayload doodle;
        // A doodle belongs to an item through this id, not through its position, and wipeInk finds
        // the ink to remove by it.
        doodle.on = note;
        items.push_back(itemOf(doodle, {400, 300}, 6 + i));
    }
    live(items);
    editor->wipeInk(photo); // no doodles: nothing, no feedback
    EXPECT_EQ(draft().undoDepth(), 0);
    EXPECT_TRUE(haptics->played.empty());
    editor->wipeInk(note);
    // Of the four items only the note is left. One undo brings all three doodles back, so they
    // must have gone as a single step.
    EXPECT_EQ(projected().items.size(), 1u);
    EXPECT_EQ(draft().undoDepth(), 1);
    draft().undo();
    EXPECT_EQ(projected().items.size(), 4u);
}

QByteArray pngBytes()
{
    // The picture is encoded as a real PNG in memory, because paste, drop and choose take file
    // bytes and have to decode them.
    QImage image(8, 10, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(EditorTest, PasteAndDropMakeAPendingPictureUnlessRefused)
{
    EXPECT_TRUE(editor->paste(pngBytes()));
    ASSERT_TRUE(editor->pendingPicture());
    // A paste carries no position, so the editor looks for an open spot for a print. The expected
    // point comes from the same search over the same board.
    EXPECT_EQ(editor->pendingPicture()->centre,
              BoardLogic::openSpot(BoardSpec::printSize(std::nullopt), projected(), Date::now()));
    EXPECT_FALSE(editor->drop(pngBytes(), {10, 10})); // one is pending
    editor->cancelPicture();
    // 800 by 500 shows the 1600 by 1000 canvas at half size. The drop at (900, 100) maps to (1800,
    // 200), which lies past the right edge, so the picture waits at (1600, 200).
    editor->setBoardFrame(QRectF(0, 0, 800, 500)); // scale 0.5
    EXPECT_TRUE(editor->drop(pngBytes(), {900, 100}));
    EXPECT_EQ(editor->pendingPicture()->centre, QPointF(1600, 200));
    editor->cancelPicture();
    // The result says that the drop was taken, not that it held a picture: unreadable bytes give
    // true but leave nothing pending.
    EXPECT_TRUE(editor->drop(QByteArrayLiteral("not a picture"), {10, 10}));
    EXPECT_FALSE(editor->pendingPicture());
    // With a note open a paste is refused with false, unlike the unreadable drop above.
    editor->activate(note);
    EXPECT_FALSE(editor->paste(pngBytes()));
    EXPECT_FALSE(editor->pendingPicture());
}

TEST_F(EditorTest, TheKeyTable)
{
    enum Setup { none, selected, pending, marker, writing, ghost };
    struct Case {
        const char *name;
        Setup setup;
        EditorKey key;
        bool handled;
        // Empty means that the note must be gone from the board after the key.
        std::optional<QPointF> noteCentre; // after the key
    };
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    // Whether a key is handled and whether it changes anything are separate answers. Undo with an
    // empty draft and keys during a pending picture are handled without effect, so they go no
    // further, while the marker and writing rows report false and leave the key to others. Up
    // lowers y: 300 - 4 = 296.
    const std::vector<Case> cases{
        {"arrow nudges 4", selected, {Qt::Key_Right, {}, {}}, true, QPointF(404, 300)},
        {"shift nudges 16", selected, {Qt::Key_Right, {}, shift}, true, QPointF(416, 300)},
        {"command arrow nudges 4", selected, {Qt::Key_Up, {}, ctrl}, true, QPointF(400, 296)},
        {"arrow without selection", none, {Qt::Key_Left, {}, {}}, false, QPointF(400, 300)},
        {"delete selected", selected, {Qt::Key_Backspace, {}, {}}, true, std::nullopt},
        {"delete without selection", none, {Qt::Key_Delete, {}, {}}, false, QPointF(400, 300)},
        {"undo with nothing", none, {Qt::Key_Z, QStringLiteral("z"), ctrl}, true, QPointF(400, 300)},
        {"return ignored", selected, {Qt::Key_Return, {}, {}}, false, QPointF(400, 300)},
        {"pending: arrow handled, nothing", pending, {Qt::Key_Right, {}, {}}, true, QPointF(400, 300)},
        {"pending: delete handled, nothing", pending, {Qt::Key_Delete, {}, {}}, true, QPointF(400, 300)},
        {"marker: arrow ignored", marker, {Qt::Key_Right, {}, {}}, false, QPointF(400, 300)},
        {"marker: delete ignored", marker, {Qt::Key_Delete, {}, {}}, false, QPointF(400, 300)},
        {"writing: arrow to the composer", writing, {Qt::Key_Right, {}, {}}, false, QPointF(400, 300)},
        {"escape clears selection", selected, {Qt::Key_Escape, {}, {}}, true, QPointF(400, 300)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets an editor and a draft of its own, so a selection, tool or session left by
        // one row cannot decide the next.
        EditorFixture f;
        const QUuid id = QUuid::createUuid();
        f.live({itemOf(notePayload(), {400, 300}, 5, id)});
        // The marker rows select the note too. Without that, an ignored arrow or delete would
        // prove nothing, since it is also ignored when nothing is selected. The writing row needs
        // no selection here because activate makes one.
        if (c.setup != none && c.setup != pending && c.setup != writing)
            f.draft().setSelection(id);
        if (c.setup == pending)
            f.editor->choose(pngBytes(), {1, 1});
        if (c.setup == marker)
            f.editor->pickUpMarker();
        if (c.setup == writing)
            f.editor->activate(id);
        EXPECT_EQ(f.editor->handle(c.key), c.handled);
        const BoardItem *after = f.at(id);
        // A single comparison covers both outcomes: a note that moved to the wrong place, and one
        // that is there or gone when it should not be.
        EXPECT_EQ(after ? std::optional(after->center) : std::nullopt, c.noteCentre);
    }
}

TEST_F(EditorTest, EscapeBacksOutOneModeAtATime)
{
    const EditorKey escape{Qt::Key_Escape, {}, {}};
    editor->choose(pngBytes(), {5, 5});
    editor->handle(escape);
    EXPECT_FALSE(editor->pendingPicture());

    editor->pickUpMarker();
    editor->handle(escape);
    EXPECT_FALSE(editor->tool());

    draft().setSelection(note);
    // Builds three layers at once: a selected note, a ghost from the tray and an open caption.
    // Each Escape may undo just one of them, in the order ghost, caption, selection.
    editor->lift(TrayPayload::of(TrayPayload::Kind::countdown), QRectF(0, 0, 40, 40), {300, 300});
    editor->beginCaption(photo);
    editor->handle(escape);
    EXPECT_TRUE(editor->hands().ghost()->goingHome);
    EXPECT_EQ(editor->captionEditing(), photo);
    EXPECT_EQ(draft().selection(), note);
    // The ghost still exists while it travels home, so its return has to finish before the next
    // Escape can reach the caption.
    pass(0.3);
    EXPECT_FALSE(editor->hands().ghost());
    editor->handle(escape);
    EXPECT_FALSE(editor->captionEditing());
    EXPECT_EQ(draft().selection(), note);
    editor->handle(escape);
    EXPECT_FALSE(draft().selection());
}

TEST_F(EditorTest, NudgesClampAndEachIsAStep)
{
    live({itemOf(notePayload(), {1598, 300}, 5, note)});
    draft().setSelection(note);
    // The first nudge would reach 1602 and is clamped to 1600. The second cannot move the note any
    // further but still counts as a step, which gives a depth of 2.
    editor->handle({Qt::Key_Right, {}, {}});
    editor->handle({Qt::Key_Right, {}, {}});
    EXPECT_EQ(at(note)->center, QPointF(1600, 300));
    EXPECT_EQ(draft().undoDepth(), 2);
    // The key's text is a capital Z because Shift is held, so the shortcut must be recognised in
    // that form as well.
    editor->handle({Qt::Key_Z, QStringLiteral("Z"), Qt::ControlModifier | Qt::ShiftModifier});
    EXPECT_EQ(draft().undoDepth(), 2); // nothing to redo
}

TEST_F(EditorTest, MarkerHintClearsAfterItsTimeUnlessReplaced)
{
    editor->pickUpMarker();
    EXPECT_EQ(editor->tool(), BoardEditor::Tool::marker);
    EXPECT_EQ(editor->hands().label(), BoardEditor::markerHint);
    // The two waits bracket the hint's life: it is still there after 2.3 seconds and gone after
    // 2.41.
    pass(2.3);
    EXPECT_EQ(editor->hands().label(), BoardEditor::markerHint);
    pass(0.11);
    EXPECT_FALSE(editor->hands().label());

    editor->pickUpMarker();
    // The delayed clearing may remove only the hint it was started for. A label set in the
    // meantime has to outlive it.
    editor->hands().setLabel(QStringLiteral("something else"));
    pass(2.4);
    EXPECT_EQ(editor->hands().label(), QStringLiteral("something else"));

    editor->activate(note);
    // The marker is put down first so that an empty tool at the end can only mean the second
    // pick-up was refused.
    editor->putDownMarker();
    editor->pickUpMarker(); // while writing: nothing
    EXPECT_FALSE(editor->tool());
}

TEST_F(EditorTest, AStrokeOverTheCapIsRefusedWhole)
{
    std::vector<BoardItem> items;
    // Fills the board exactly to its limit, so the doodle that a stroke would add is one item too
    // many.
    for (int i = 0; i < BoardSpec::maxLiveItems; ++i)
        items.push_back(itemOf(notePayload(), {10.0 + i, 10}, i));
    live(items);
    editor->pickUpMarker();
    // A refused stroke leaves no trace in the draft, neither ops nor an undo step. The user learns
    // of it from the label and a different haptic.
    editor->draw({{800, 900}, {820, 910}, {840, 920}});
    EXPECT_EQ(editor->hands().label(), BoardEditor::boardFull);
    EXPECT_TRUE(draft().draftOps().empty());
    EXPECT_EQ(draft().undoDepth(), 0);
    EXPECT_EQ(haptics->played.back().first, Pattern::generic);
    editor->putDownMarker();
    EXPECT_FALSE(editor->hands().label());
}

TEST_F(EditorTest, AStrokeIsOneStepAndARubIsOneStepEvenMatchingNothing)
{
    editor->pickUpMarker();
    editor->draw({{1400, 100}, {1450, 120}, {1500, 140}});
    EXPECT_EQ(draft().undoDepth(), 1);
    // Held in a local so that both iterators of the count come from the same board.
    const Board board = projected();
    const auto doodles = std::count_if(board.items.begin(), board.items.end(),
                                       [](const BoardItem &item) { return item.kind() == ItemKind::doodle; });
    EXPECT_EQ(doodles, 1);

    const auto played = haptics->played.size();
    // An empty rub is no gesture at all, so it gives no step and no haptic. A rub that names ink
    // nobody has still counts as one, with both.
    editor->rub({});
    EXPECT_EQ(draft().undoDepth(), 1);
    EXPECT_EQ(haptics->played.size(), played);
    editor->rub({InkRef{QUuid::createUuid(), 0}});
    EXPECT_EQ(draft().undoDepth(), 2);
    EXPECT_EQ(haptics->played.size(), played + 1);
}

TEST_F(EditorTest, QuickNoteLandsOnTheDiagonalWithOneParagraph)
{
    // Text of spaces alone is kept as it is. It is requested once but expected in all twenty
    // notes, so opening one does not use it up.
    model->requestQuickNote(QStringLiteral("  "));
    for (int i = 0; i < 20; ++i) {
        editor->openQuickNote();
        const BoardItem *placed = at(*draft().selection());
        ASSERT_TRUE(placed);
        // Notes are placed around the canvas centre (800, 500), shifted by the same amount in x
        // and y and by at most 90. The position may differ from one opening to the next, which is
        // why it is tried twenty times.
        EXPECT_NEAR(placed->center.x() - 800, placed->center.y() - 500, 1e-9);
        EXPECT_LE(std::abs(placed->center.x() - 800), 90);
        EXPECT_EQ(placed->payload.note()->pm,
                  PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("  "))})}));
        EXPECT_TRUE(editor->editing()->isNew);
    }
    // Opening the next note over a session that is still running adds one step each time, no more
    // and no less.
    EXPECT_EQ(draft().undoDepth(), 20);
    EXPECT_TRUE(editor->landing().isEmpty());
}

TEST_F(EditorTest, DiscardingANewNoteDeletesItAndAnExistingOneIsRestored)
{
    editor->openQuickNote();
    const QUuid fresh = editor->editing()->id;
    editor->changeDocument(PMNode::doc({PMNode::paragraph({PMNode::textNode(QStringLiteral("draft"))})}));
    // False discards. For a new note that means deleting it and dropping the selection at once,
    // while the session itself lasts until the closing time is over.
    editor->requestCloseEditor(false);
    EXPECT_FALSE(at(fresh));
    EXPECT_FALSE(draft().selection());
    pass(0.48);
    EXPECT_FALSE(editor->editing());
    EXPECT_FALSE(draft().writing());

    editor->activate(note);
    editor->changeDocument(PMNode::emptyDoc());
    // The paper is changed during the session as well, so the discard has to restore it along with
    // the text: from blush back to butter.
    editor->cyclePaper(note);
    EXPECT_EQ(at(note)->payload.note()->paper, QStringLiteral("blush"));
    editor->requestCloseEditor(false);
    EXPECT_EQ(at(note)->payload.note()->pm, notePayload().pm);
    EXPECT_EQ(at(note)->payload.note()->paper, QStringLiteral("butter"));
    EXPECT_TRUE(editor->editing()); // closing
    pass(0.48);
    EXPECT_FALSE(editor->editing());
}

TEST_F(EditorTest, ASessionWhoseNoteLeavesTheBoardEnds)
{
    editor->activate(note);
    ASSERT_TRUE(editor->editing());
    live({}); // the other person took it down
    EXPECT_FALSE(editor->editing());
    EXPECT_FALSE(draft().writing());

    std::vector<BoardItem> items;
    for (int i = 0; i < BoardSpec::maxLiveItems; ++i)
        items.push_back(itemOf(notePayload(), {10.0 + i, 10}, i));
    live(items);
    // On a full board the quick note is refused before anything is staged: no session, no ops,
    // only the label.
    editor->openQuickNote();
    EXPECT_FALSE(editor->editing());
    EXPECT_EQ(editor->hands().label(), BoardEditor::boardFull);
    EXPECT_TRUE(draft().draftOps().empty());
}

TEST_F(EditorTest, AWritingSessionEndsAtOnceWhateverTakesItsNoteDown)
{
    // Undo of the placing takes the new note away.
    editor->openQuickNote();
    ASSERT_TRUE(editor->editing());
    draft().undo();
    EXPECT_FALSE(editor->editing());
    EXPECT_FALSE(draft().writing());

    // A staged take-down (the well, a key) while the note is open.
    editor->activate(note);
    ASSERT_TRUE(editor->editing());
    // Deletes through the draft, past the editor's own calls, so the session has to notice the
    // change of board by itself.
    draft().stageDelete(*at(note), true);
    EXPECT_FALSE(editor->editing());
    draft().undo();

    // A board from the room without it (the other person's batch).
    editor->activate(note);
    ASSERT_TRUE(editor->editing());
    // Copied out before live() replaces the board, so that the new board does not depend on the
    // pointer at() returned.
    const BoardItem keep = *at(photo);
    live({keep});
    EXPECT_FALSE(editor->editing());
    EXPECT_FALSE(draft().writing());
}

TEST_F(EditorTest, ADiscardedNewNoteStaysOpenUntilItsCloseHasPlayed)
{
    editor->openQuickNote();
    const QUuid id = editor->editing()->id;
    editor->requestCloseEditor(false);
    EXPECT_FALSE(at(id));           // thrown away at once…
    EXPECT_TRUE(editor->editing()); // …while the closing still draws it
    EXPECT_TRUE(draft().writing());
    pass(BoardEditor::noteCloseSeconds);
    EXPECT_FALSE(editor->editing());
    EXPECT_FALSE(draft().writing());
}

TEST_F(EditorTest, ItemButtonsReachTheModel)
{
    // These callbacks are how the buttons on board items reach the model.
    BoardCallbacks callbacks = editor->callbacks();
    EXPECT_EQ(model->presence().locationSharing, LocationSharing::closed);
    callbacks.onLocationConnect(); // opening my window starts sharing (or asks)
    // Sharing may have started or may still be asking, so the test only rules out closed and then
    // requires the presence to say the same as the location.
    EXPECT_NE(model->location().sharing(), LocationSharing::closed);
    EXPECT_EQ(model->presence().locationSharing, model->location().sharing());
    callbacks.onLocationOpenPrivacy(); // no pane here: only said in the log
    callbacks.onCalendarConnect();     // no token: the model does nothing
    pass(0.1);
    EXPECT_TRUE(draft().draftOps().empty());
}

TEST_F(EditorTest, CanvasConversionsAreHalfOpen)
{
    // The frame is 200 taller than the canvas at this scale, and half of that lies above it. The
    // global point (100, 150) is therefore the canvas origin.
    editor->setBoardFrame(QRectF(100, 50, 1600, 1200)); // scale 1, offset (0, 100)
    EXPECT_EQ(editor->virtualPoint({100, 150}), QPointF(0, 0));
    // The canvas covers 0 up to but not including 1600, and likewise 1000 downwards, so a point
    // exactly on the far edge is already off it.
    EXPECT_FALSE(editor->virtualPoint({1700, 300})); // x = 1600
    EXPECT_FALSE(editor->virtualPoint({500, 1150})); // y = 1000
    EXPECT_FALSE(editor->virtualPoint({500, 120}));  // margin above the canvas
    EXPECT_EQ(editor->globalPoint({0, 0}), QPointF(100, 150));
    // An empty frame has no scale to divide by, so the conversion gives no point.
    editor->setBoardFrame(QRectF());
    EXPECT_FALSE(editor->virtualPoint({10, 10}));
}

TEST_F(EditorTest, DragFromTheTrayPutsAtThePointerOrGoesHome)
{
    const QRectF icon(700, 10, 40, 40);
    editor->lift(TrayPayload::of(TrayPayload::Kind::countdown), icon, {720, 30});
    // Global and canvas points coincide in this test, so the board's right edge lies at 1600:
    // 1599.5 is over it, 1600 is not.
    editor->carry({1599.5, 999});
    EXPECT_TRUE(editor->hands().ghost()->overBoard);
    editor->carry({1600, 500});
    EXPECT_FALSE(editor->hands().ghost()->overBoard);
    // Letting go off the board stages nothing; the ghost is aimed back at the icon's centre, (720,
    // 30), and is gone once the return has played.
    editor->dropFromTray({1600, 500});
    EXPECT_TRUE(editor->hands().ghost()->goingHome);
    EXPECT_EQ(editor->hands().ghost()->location, icon.center());
    editor->goHome(); // a second return changes nothing
    pass(0.3);
    EXPECT_FALSE(editor->hands().ghost());
    EXPECT_TRUE(draft().draftOps().empty());

    editor->lift(TrayPayload::record(PartnerID::a), icon, {720, 30});
    // A drop by hand is taken at its word: one unit from the right edge, on the top edge, with no
    // tilt. An item placed by a tap gets a tilt from its id instead.
    editor->dropFromTray({1599, 0});
    const BoardItem *record = at(*draft().selection());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->center, QPointF(1599, 0)); // no clamp, no search
    EXPECT_EQ(record->rotationDegrees, 0);
    EXPECT_TRUE(editor->landing().contains(record->id));
    // The item counts as landing only for a short while after it is put down.
    pass(0.6);
    EXPECT_FALSE(editor->landing().contains(record->id));
}

TEST_F(EditorTest, ATappedItemFliesThenLands)
{
    const QRectF icon(700, 10, 40, 40);
    // A tap fixes the item's id and its spot at once, but the item joins the board only when the
    // flight is over.
    editor->place(TrayPayload::of(TrayPayload::Kind::pomodoro), icon);
    ASSERT_TRUE(editor->hands().ghost());
    const QUuid id = editor->hands().ghost()->id;
    const QPointF spot = *editor->hands().ghost()->spot;
    EXPECT_EQ(editor->hands().ghost()->location, icon.center());
    editor->place(TrayPayload::of(TrayPayload::Kind::calendar), icon); // a ghost exists: nothing
    // The ghost first stands at the icon and gets its target a frame later, so that there is a
    // start and an end to move between.
    pass(0.016);
    EXPECT_EQ(editor->hands().ghost()->location, editor->globalPoint(spot));
    pass(0.4);
    EXPECT_FALSE(editor->hands().ghost());
    ASSERT_TRUE(at(id));
    EXPECT_EQ(at(id)->center, spot);
    EXPECT_EQ(at(id)->rotationDegrees, BoardLogic::seededTilt(id));

    // A drag started during a flight puts the flying item at once.
    editor->place(TrayPayload::of(TrayPayload::Kind::timezones), icon);
    const QUuid flying = editor->hands().ghost()->id;
    // Starting a drag needs the single ghost, so the flying item is put on the board early.
    editor->lift(TrayPayload::of(TrayPayload::Kind::note), icon, {1, 1});
    EXPECT_TRUE(at(flying));
    const auto ops = draft().draftOps().size();
    // Runs past the time the flight would have ended. The op count must not change, or the item
    // would have been placed a second time.
    pass(0.5);
    EXPECT_EQ(draft().draftOps().size(), ops);
}

TEST_F(EditorTest, TappingANoteOpensItFromItsIconAndPhotosAskForAPicture)
{
    const QRectF icon(700, 10, 56, 40);
    editor->place(TrayPayload::of(TrayPayload::Kind::note), icon);
    ASSERT_TRUE(editor->editing());
    EXPECT_TRUE(editor->editing()->isNew);
    EXPECT_EQ(editor->editing()->openFrom, icon.center());
    // The note grows out of its icon: the icon's width of 56 over 280 gives a starting scale of
    // 0.2.
    EXPECT_DOUBLE_EQ(*editor->editing()->openScale, 56.0 / 280);
    EXPECT_FALSE(editor->hands().ghost());
    editor->place(TrayPayload::of(TrayPayload::Kind::countdown), icon); // writing: nothing
    EXPECT_FALSE(editor->hands().ghost());
    editor->requestCloseEditor(true);
    // Lets the close play to its end, so the op count read next no longer belongs to the writing
    // session.
    pass(0.48);

    const auto ops = draft().draftOps().size();
    // A photo cannot be put down before there is a picture. Putting one only opens the picker and
    // remembers the point.
    editor->put(TrayPayload::of(TrayPayload::Kind::photo), QUuid::createUuid(), {300, 400});
    EXPECT_TRUE(editor->isPhotoPickerPresented());
    EXPECT_EQ(editor->photoDropCentre(), QPointF(300, 400));
    // No value means that nothing was picked: the picker closes and nothing is staged, but the
    // remembered point stays.
    editor->photoPicked(std::nullopt);
    EXPECT_FALSE(editor->isPhotoPickerPresented());
    EXPECT_EQ(editor->photoDropCentre(), QPointF(300, 400));
    EXPECT_EQ(draft().draftOps().size(), ops);
}

} // namespace
} // namespace quillet::test
