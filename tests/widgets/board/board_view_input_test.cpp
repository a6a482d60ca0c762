/*
 * Sends mouse and trackpad events to a board view and checks what it reports through
 * BoardCallbacks; the arithmetic of the grip and the entries of the item menu are also tested on
 * their own. An Editor ties a ViewFixture to a Recorder: a test sends events in viewport
 * coordinates, reads the live state from the item's layer while the button or gesture is held,
 * then compares the recorded calls after the release. The tests do not write reports back into the
 * board, so a new grab starts from the item's original values.
 */
#include "board_fixtures.h"

#include "widgets/board/grip_pull.h"
#include "widgets/board/item_chrome.h"
#include "widgets/board/item_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QNativeGestureEvent>

using namespace quillet;
using namespace quillet::test;

namespace {

Board boardOf(std::vector<BoardItem> items)
{
    Board board;
    board.items = std::move(items);
    return board;
}

// Every report the board makes, in order, as text.
struct Recorder {
    std::vector<QString> calls;
    std::optional<QPointF> dragEnd;
    std::optional<double> rotation;
    std::optional<double> scale;

    // The callbacks capture `this`, so the Recorder has to stay where it is for as long as a view
    // may call them.
    BoardCallbacks callbacks()
    {
        BoardCallbacks c;
        // The last two digits of the id, so idFor(7) reads 07; that is enough while a test numbers
        // its items below 100.
        auto name = [](const QUuid &id) { return id.toString(QUuid::WithoutBraces).right(2); };
        c.onSelect = [this, name](std::optional<QUuid> id) {
            calls.push_back(QStringLiteral("select ") + (id ? name(*id) : QStringLiteral("none")));
        };
        c.onDragBegan = [this, name](QUuid id) { calls.push_back(QStringLiteral("dragBegan ") + name(id)); };
        c.onDragChanged = [this](QUuid, QPointF, QPointF) {
            // A run of change reports is kept as one entry, so the expected list does not depend
            // on how many moves a test sends.
            if (calls.empty() || calls.back() != QStringLiteral("dragChanged"))
                calls.push_back(QStringLiteral("dragChanged"));
        };
        c.onDragEnded = [this](QUuid, QPointF centre, QPointF) {
            calls.push_back(QStringLiteral("dragEnded"));
            dragEnd = centre;
        };
        c.onRotateEnded = [this](QUuid, double degrees) {
            calls.push_back(QStringLiteral("rotateEnded"));
            rotation = degrees;
        };
        c.onScaleEnded = [this](QUuid, double s) {
            calls.push_back(QStringLiteral("scaleEnded"));
            scale = s;
        };
        c.onActivate = [this, name](QUuid id) { calls.push_back(QStringLiteral("activate ") + name(id)); };
        c.onReplaceMedia = [this, name](QUuid id) {
            calls.push_back(QStringLiteral("replaceMedia ") + name(id));
        };
        c.onDelete = [this, name](QUuid id) { calls.push_back(QStringLiteral("delete ") + name(id)); };
        return c;
    }
};

struct Editor {
    // 800 × 500 shows the canvas at 0.5.
    ViewFixture fixture{BoardMode::editor, QSize(800, 500)};
    Recorder recorder;

    explicit Editor(std::vector<BoardItem> items, QSize size = QSize(800, 500))
    {
        fixture.view.resize(size);
        // The callbacks go in before the board, so anything reported while it loads is recorded
        // too.
        fixture.view.setCallbacks(recorder.callbacks());
        fixture.view.setBoard(boardOf(std::move(items)));
    }
    QPointF at(QPointF canvas) const { return fixture.viewPoint(canvas); }
    QWidget *viewport() const { return fixture.viewport(); }
    ItemLayer *layer(int n) const { return fixture.view.layer(idFor(n)); }

    // `value` is the change the event carries: degrees for a rotation, the difference in scale for
    // a zoom. The tests pass 0 for begin and end.
    void gesture(Qt::NativeGestureType type, QPointF at, double value)
    {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  viewport()->mapToGlobal(at), value, QPointF(), 1);
        QApplication::sendEvent(viewport(), &event);
    }
};

} // namespace

TEST(BoardViewInput, DragMovesByTheTravelOverTheBoardScale)
{
    Editor editor({makeItem(1, ItemKind::note, QPointF(400, 400))});
    ASSERT_DOUBLE_EQ(editor.fixture.view.canvasTransform().scale(), 0.5);
    const QPointF from = editor.at(QPointF(400, 400));
    sendMouse(editor.viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(editor.viewport(), QEvent::MouseMove, from + QPointF(25, 0), Qt::NoButton, Qt::LeftButton);
    // While held the layer follows the live centre, not the model.
    ASSERT_TRUE(editor.layer(1)->held());
    // 25 viewport points over a scale of 0.5 are 50 on the canvas: 400 + 50 = 450. Travel counts
    // from the press, so the distance it took to start the drag is not lost.
    EXPECT_EQ(*editor.layer(1)->held(), QPointF(450, 400));
    EXPECT_EQ(editor.layer(1)->pos(), QPointF(450, 400));
    sendMouse(editor.viewport(), QEvent::MouseMove, from + QPointF(50, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(editor.viewport(), QEvent::MouseButtonRelease, from + QPointF(50, 0), Qt::LeftButton,
              Qt::NoButton);
    // A drag does not select the item, and its two moves show as one dragChanged.
    const std::vector<QString> expected{"dragBegan 01", "dragChanged", "dragEnded"};
    EXPECT_EQ(editor.recorder.calls, expected);
    ASSERT_TRUE(editor.recorder.dragEnd);
    EXPECT_EQ(*editor.recorder.dragEnd, QPointF(500, 400));
    EXPECT_FALSE(editor.layer(1)->held());
    EXPECT_FALSE(editor.layer(1)->grip());
}

TEST(BoardViewInput, AltDragTurnsAQuarterDegreePerPointSettled)
{
    struct Case {
        double startDegrees;
        double travel; // global points, rightward
        double reported;
    };
    // A quarter of the travel is added to the start and then settled: 0 + 25 is held to 15, 0 +
    // 1.5 falls to 0, and 10 - 5 stays 5.
    for (const Case c : {Case{0, 100, 15}, Case{0, 6, 0}, Case{10, -20, 5}}) {
        BoardItem item = makeItem(1, ItemKind::note, QPointF(400, 400));
        item.rotationDegrees = c.startDegrees;
        Editor editor({item}, QSize(1600, 1000));
        const QPointF from = editor.at(QPointF(400, 400));
        sendMouse(editor.viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton,
                  Qt::AltModifier);
        // The 3 points downward do not turn the item, but they carry even the shortest first step,
        // 1.5 across, past the two points a grab needs.
        for (int i = 1; i <= 4; ++i)
            sendMouse(editor.viewport(), QEvent::MouseMove, from + QPointF(c.travel * i / 4, 3), Qt::NoButton,
                      Qt::LeftButton, Qt::AltModifier);
        ASSERT_TRUE(editor.layer(1)->turned());
        EXPECT_DOUBLE_EQ(*editor.layer(1)->turned(), c.reported);
        // Releasing the key mid-grab changes nothing: the grab decided at its start.
        sendMouse(editor.viewport(), QEvent::MouseButtonRelease, from + QPointF(c.travel, 3), Qt::LeftButton,
                  Qt::NoButton);
        const std::vector<QString> expected{"rotateEnded"};
        EXPECT_EQ(editor.recorder.calls, expected);
        EXPECT_DOUBLE_EQ(editor.recorder.rotation.value_or(-99), c.reported);
        EXPECT_FALSE(editor.layer(1)->turned());
    }
}

TEST(BoardViewInput, APressThatNeverTravelsTwoPointsIsAClick)
{
    Editor editor({makeItem(1, ItemKind::note, QPointF(400, 400))});
    const QPointF from = editor.at(QPointF(400, 400));
    sendMouse(editor.viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // (1, 1) is a travel of about 1.41 points, under the two that would start a drag.
    sendMouse(editor.viewport(), QEvent::MouseMove, from + QPointF(1, 1), Qt::NoButton, Qt::LeftButton);
    sendMouse(editor.viewport(), QEvent::MouseButtonRelease, from + QPointF(1, 1), Qt::LeftButton,
              Qt::NoButton);
    const std::vector<QString> expected{"select 01"};
    EXPECT_EQ(editor.recorder.calls, expected);
}

TEST(BoardViewInput, DoubleClickSelectsThenActivatesOrWithShiftReplacesAPhoto)
{
    Editor editor(
        {makeItem(1, ItemKind::photo, QPointF(400, 400)), makeItem(2, ItemKind::note, QPointF(1200, 400))});
    doubleClick(editor.viewport(), editor.at(QPointF(400, 400)), Qt::ShiftModifier);
    doubleClick(editor.viewport(), editor.at(QPointF(1200, 400)), Qt::ShiftModifier);
    doubleClick(editor.viewport(), editor.at(QPointF(400, 400)));
    // The click inside each double click reports the selection first. Shift turns the photo's
    // activation into a replacement, while the note is activated in spite of it.
    const std::vector<QString> expected{"select 01",   "replaceMedia 01", "select 02",
                                        "activate 02", "select 01",       "activate 01"};
    EXPECT_EQ(editor.recorder.calls, expected);
}

TEST(BoardViewInput, AClickInTheEmptyMiddleOfADoodleReachesTheItemBelow)
{
    // The doodle is a ring 180 across, drawn above a note.
    Editor editor({makeItem(1, ItemKind::note, QPointF(400, 400), 0),
                   makeItem(2, ItemKind::doodle, QPointF(400, 400), 1)},
                  QSize(1600, 1000));
    // Canvas (400, 400) is the doodle's own (100, 100), 90 away from its stroke, so the click
    // falls through to the note although the doodle has the higher z.
    click(editor.viewport(), editor.at(QPointF(400, 400)));
    // On the ring itself (its right-hand point) the doodle answers.
    click(editor.viewport(), editor.at(QPointF(400 + 90, 400)));
    const std::vector<QString> expected{"select 01", "select 02"};
    EXPECT_EQ(editor.recorder.calls, expected);
}

TEST(BoardViewInput, PullingTheGripScalesAlongTheDiagonal)
{
    // Selected, so the grip shows; the board at scale 1.
    Editor editor({makeItem(1, ItemKind::note, QPointF(400, 400))}, QSize(1600, 1000));
    BoardDecoration decoration;
    decoration.selection = idFor(1);
    editor.fixture.view.setDecoration(decoration);
    // The clock moves first, because the driver takes its time from it; a second is given for the
    // grip to have appeared before the test looks for it.
    editor.fixture.clock.advance(1);
    editor.fixture.driver.advanceAll();
    GlassMarkItem *grip = editor.layer(1)->scaleGrip();
    ASSERT_TRUE(grip->isVisible());
    const QPointF gripAt = editor.fixture.view.mapFromScene(grip->mapToScene(QPointF(0, 0)));
    drag(editor.viewport(), gripAt, gripAt + QPointF(30, 30));
    // The note is 280 square: (30, 30) is about 42.4 along the diagonal, over half a diagonal of
    // about 198, which makes the scale about 1.21.
    const double expected = GripPull::pulled(QSizeF(30, 30), 1, QSizeF(280, 280), 0, 1);
    EXPECT_GT(expected, 1.1);
    EXPECT_DOUBLE_EQ(editor.recorder.scale.value_or(-1), expected);
    EXPECT_FALSE(editor.layer(1)->resizing());
    // The pull is not a move of the item.
    const std::vector<QString> calls{"scaleEnded"};
    EXPECT_EQ(editor.recorder.calls, calls);
}

TEST(BoardViewInput, GripPullProjectsOnTheTurnedDiagonal)
{
    struct Case {
        QSizeF travel;
        double rotation;
        double boardScale;
        double base;
        double expected;
    };
    // The scale grows by the travel along the item's diagonal over half that diagonal: for (30,
    // 30) on this square, 42.4 / 212.1 = 0.2.
    const QSizeF square(300, 300);
    // In order: 1.2; 1.02 settles to 1; -1 is held to 0.5; a board at 0.5 doubles the gain to 0.4;
    // at 90 degrees the diagonal points down and left, so (30, 30) runs across it and (-30, 30)
    // along it; a base of 1.03 settles to 1 without any travel; and a board scale of 0 ends at the
    // upper limit, 2.
    for (const Case c :
         {Case{{30, 30}, 0, 1, 1, 1.2}, Case{{3, 3}, 0, 1, 1, 1}, Case{{-300, -300}, 0, 1, 1, 0.5},
          Case{{30, 30}, 0, 0.5, 1, 1.4}, Case{{30, 30}, 90, 1, 1, 1}, Case{{-30, 30}, 90, 1, 1, 1.2},
          Case{{0, 0}, 0, 1, 1.03, 1}, Case{{30, 30}, 0, 0, 1, 2}})
        EXPECT_NEAR(GripPull::pulled(c.travel, c.base, square, c.rotation, c.boardScale), c.expected, 1e-9)
            << c.travel.width() << "," << c.travel.height() << " at " << c.rotation;
    // No diagonal: the base unchanged.
    EXPECT_EQ(GripPull::pulled(QSizeF(30, 30), 1.3, QSizeF(0, 0), 0, 1), 1.3);
}

TEST(BoardViewInput, TrackpadRotationAndPinchReportSettledValues)
{
    BoardItem turned = makeItem(1, ItemKind::photo, QPointF(400, 400));
    turned.rotationDegrees = 14;
    Editor editor({turned, makeItem(2, ItemKind::doodle, QPointF(1200, 400))}, QSize(1600, 1000));
    const QPointF photo = editor.at(QPointF(400, 400));
    editor.gesture(Qt::BeginNativeGesture, photo, 0);
    // 14 + 3 = 17, which is held to the limit of 15 while the gesture still runs.
    editor.gesture(Qt::RotateNativeGesture, photo, 3);
    EXPECT_DOUBLE_EQ(editor.layer(1)->turned().value_or(-1), 15);
    editor.gesture(Qt::EndNativeGesture, photo, 0);
    EXPECT_DOUBLE_EQ(editor.recorder.rotation.value_or(-1), 15);

    editor.gesture(Qt::BeginNativeGesture, photo, 0);
    // The board still has the item at 14, so this is 14 - 13 = 1, near enough to upright to settle
    // at 0.
    editor.gesture(Qt::RotateNativeGesture, photo, -13);
    editor.gesture(Qt::EndNativeGesture, photo, 0);
    EXPECT_DOUBLE_EQ(editor.recorder.rotation.value_or(-1), 0);

    struct Pinch {
        double magnification;
        double expected;
    };
    for (const Pinch p : {Pinch{1.03, 1}, Pinch{2.5, 2}, Pinch{0.5, 0.5}}) {
        editor.gesture(Qt::BeginNativeGesture, photo, 0);
        // The event takes the factor less one: 1.03 arrives as 0.03 and settles to 1, 2.5 is held
        // to 2, and 0.5, the lower limit, is kept.
        editor.gesture(Qt::ZoomNativeGesture, photo, p.magnification - 1);
        // The grip shows for as long as the pinch lasts.
        EXPECT_TRUE(editor.layer(1)->showsGrip());
        editor.gesture(Qt::EndNativeGesture, photo, 0);
        EXPECT_DOUBLE_EQ(editor.recorder.scale.value_or(-1), p.expected);
        EXPECT_FALSE(editor.layer(1)->showsGrip());
    }
    // Pinching a doodle does nothing at all.
    editor.recorder.calls.clear();
    // A point on the stroke itself, since the doodle does not answer in its empty middle and the
    // gesture would miss it.
    const QPointF ring = editor.at(QPointF(1200 + 90, 400));
    editor.gesture(Qt::BeginNativeGesture, ring, 0);
    editor.gesture(Qt::ZoomNativeGesture, ring, 0.5);
    EXPECT_FALSE(editor.layer(2)->resizing());
    editor.gesture(Qt::EndNativeGesture, ring, 0);
    EXPECT_TRUE(editor.recorder.calls.empty());
}

TEST(BoardViewInput, TheDeleteMarkReportsTheItem)
{
    Editor editor({makeItem(7, ItemKind::sticker, QPointF(400, 400))}, QSize(1600, 1000));
    BoardDecoration decoration;
    decoration.selection = idFor(7);
    editor.fixture.view.setDecoration(decoration);
    editor.fixture.clock.advance(1);
    editor.fixture.driver.advanceAll();
    GlassMarkItem *mark = editor.layer(7)->deleteMark();
    click(editor.viewport(), editor.fixture.view.mapFromScene(mark->mapToScene(QPointF(0, 0))));
    // Pressing the mark does not select or activate the item under it as well.
    const std::vector<QString> expected{"delete 07"};
    EXPECT_EQ(editor.recorder.calls, expected);
}

TEST(ItemMenu, EntriesPerKind)
{
    struct Case {
        ItemKind kind;
        bool kept;
        bool hasInk;
        std::vector<QString> titles; // "-" is a divider
    };
    // A note without an expiry is offered to come down, one with an expiry to stay up. Ink on an
    // item adds an entry just before "unpin". A doodle has the one entry.
    const std::vector<Case> cases{
        {ItemKind::note, true, false, {"let it come down tomorrow", "-", "unpin"}},
        {ItemKind::note, false, true, {"keep it up", "-", "wipe off the drawing", "unpin"}},
        {ItemKind::carousel, false, true, {"choose photos", "-", "wipe off the drawing", "unpin"}},
        {ItemKind::doodle, false, false, {"wipe it off"}},
        {ItemKind::photo, false, false, {"unpin"}},
    };
    for (const Case &c : cases) {
        BoardItem item = makeItem(1, c.kind, QPointF(100, 100));
        // note() is null for the other kinds, so `kept` matters for notes alone.
        if (NotePayload *note = item.payload.note())
            note->expiresAt = c.kept ? std::nullopt : std::optional<Date>(Date::fromSeconds(100));
        std::vector<QString> titles;
        for (const ItemMenu::Entry &entry : ItemMenu::entries(item, c.hasInk))
            titles.push_back(entry.action == ItemMenu::Action::divider ? QStringLiteral("-") : entry.title);
        EXPECT_EQ(titles, c.titles) << toString(c.kind).toStdString();

        // The menu built from them holds the same entries and makes their calls.
        QWidget parent;
        std::vector<QString> calls;
        BoardCallbacks callbacks;
        callbacks.onKeep = [&](QUuid, bool keep) { calls.push_back(keep ? "keep" : "letGo"); };
        callbacks.onDelete = [&](QUuid) { calls.push_back("delete"); };
        callbacks.onWipeInk = [&](QUuid) { calls.push_back("wipeInk"); };
        callbacks.onCarouselChoose = [&](QUuid) { calls.push_back("choose"); };
        QMenu *menu = ItemMenu::build(item, c.hasInk, callbacks, &parent);
        std::vector<QString> shown;
        for (QAction *action : menu->actions()) {
            shown.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!action->isSeparator())
                action->trigger();
        }
        EXPECT_EQ(shown, c.titles);
        // The last entry reports onDelete whatever its wording, "unpin" or the doodle's "wipe it
        // off".
        EXPECT_EQ(calls.back(), QStringLiteral("delete"));
        // As many calls as there are entries that are not dividers: three for the inked note, one
        // for the doodle.
        EXPECT_EQ(calls.size(), size_t(std::count_if(c.titles.begin(), c.titles.end(),
                                                     [](const QString &t) { return t != "-"; })));
    }
}

TEST(BoardViewInput, TheDesktopReactsToNothing)
{
    ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
    Recorder recorder;
    fixture.view.setCallbacks(recorder.callbacks());
    fixture.view.setBoard(boardOf({makeItem(1, ItemKind::note, QPointF(800, 500))}));
    const QPointF at = fixture.viewPoint(QPointF(800, 500));
    sendMouse(fixture.viewport(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    // In an editor the drag and the double click would each bring reports; the callbacks are set
    // here too, so an empty list means that the desktop ignored them.
    drag(fixture.viewport(), at, at + QPointF(60, 0));
    doubleClick(fixture.viewport(), at);
    EXPECT_TRUE(recorder.calls.empty());
    ItemLayer *layer = fixture.view.layer(idFor(1));
    EXPECT_FALSE(layer->isHovering());
    EXPECT_FALSE(layer->showsDelete());
    EXPECT_FALSE(layer->showsGrip());
    EXPECT_FALSE(layer->deleteMark()->isVisible());
}
