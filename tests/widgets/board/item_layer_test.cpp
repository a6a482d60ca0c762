#include "board_fixtures.h"
#include "support/event_loop.h"

#include "widgets/board/board_rotation.h"
#include "widgets/board/item_chrome.h"
#include "widgets/board/item_mount.h"
#include "widgets/board/item_passes.h"
#include "widgets/board/note_life_words.h"
#include "widgets/items/board_seed.h"

#include <gtest/gtest.h>

#include <QGraphicsSceneHoverEvent>
#include <QPainter>
#include <QPolygon>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

using namespace quillet;
using namespace quillet::test;

namespace {

Board boardOf(std::vector<BoardItem> items)
{
    Board board;
    board.items = std::move(items);
    return board;
}

void settle(ViewFixture &fixture, double seconds)
{
    // Step the driver the way its timer would, a frame at a time.
    for (double t = 0; t < seconds; t += 1.0 / 60) {
        fixture.clock.advance(1.0 / 60);
        fixture.driver.advanceAll();
    }
}

void hover(ViewFixture &fixture, QPointF canvas)
{
    sendMouse(fixture.viewport(), QEvent::MouseMove, fixture.viewPoint(canvas), Qt::NoButton, Qt::NoButton);
}

} // namespace

TEST(ItemLayer, ArrivalStartsSmallAndTiltedAndPlaysOnce)
{
    ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
    const BoardItem photo = makeItem(1, ItemKind::photo, QPointF(800, 500));
    BoardDecoration arriving;
    arriving.arriving = {photo.id};
    fixture.view.setDecoration(arriving);
    fixture.view.setBoard(boardOf({photo}));
    ItemLayer *layer = fixture.view.layer(photo.id);
    EXPECT_DOUBLE_EQ(layer->arrivalScale(), 0.6);
    EXPECT_DOUBLE_EQ(layer->arrivalRotation(), -6);
    EXPECT_TRUE(fixture.driver.isRunning());
    saveRender(grab(fixture.view), QStringLiteral("arrival-start"));
    settle(fixture, 3.5);
    EXPECT_NEAR(layer->arrivalScale(), 1, 1e-3);
    EXPECT_NEAR(layer->arrivalRotation(), 0, 1e-2);
    EXPECT_FALSE(fixture.driver.isRunning());

    // Leaving and coming back into the arriving set does not play again.
    fixture.view.setDecoration({});
    fixture.view.setDecoration(arriving);
    EXPECT_DOUBLE_EQ(layer->arrivalScale(), 1);
    EXPECT_DOUBLE_EQ(layer->arrivalRotation(), 0);
}

TEST(ItemLayer, ArrivalClearedMidSpringShowsTheItemWhole)
{
    ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
    const BoardItem note = makeItem(1, ItemKind::note, QPointF(800, 500));
    BoardDecoration arriving;
    arriving.arriving = {note.id};
    fixture.view.setDecoration(arriving);
    fixture.view.setBoard(boardOf({note}));
    settle(fixture, 0.05);
    fixture.view.setDecoration({});
    EXPECT_DOUBLE_EQ(fixture.view.layer(note.id)->arrivalScale(), 1);
    EXPECT_DOUBLE_EQ(fixture.view.layer(note.id)->transform().m11(), 1);
}

TEST(ItemLayer, ADoodleGetsNoArrivalEffect)
{
    ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
    const BoardItem doodle = makeItem(1, ItemKind::doodle, QPointF(800, 500));
    BoardDecoration arriving;
    arriving.arriving = {doodle.id};
    fixture.view.setDecoration(arriving);
    fixture.view.setBoard(boardOf({doodle}));
    EXPECT_DOUBLE_EQ(fixture.view.layer(doodle.id)->arrivalScale(), 1);
    EXPECT_FALSE(fixture.view.layer(doodle.id)->hasLanded());
}

TEST(ItemLayer, ALandingItemShowsLiftedThenSettles)
{
    ViewFixture fixture(BoardMode::editor, QSize(1600, 1000));
    const BoardItem note = makeItem(1, ItemKind::note, QPointF(800, 500));
    BoardDecoration landing;
    landing.landing = {note.id};
    fixture.view.setDecoration(landing);
    fixture.view.setBoard(boardOf({note}));
    ItemLayer *layer = fixture.view.layer(note.id);
    EXPECT_TRUE(layer->isHeld());
    EXPECT_NEAR(layer->transform().m11(), 1.035, 1e-9);
    settle(fixture, 1.5);
    EXPECT_FALSE(layer->isHeld());
    EXPECT_NEAR(layer->transform().m11(), 1, 1e-3);
    // Settled for good: the landing never plays again in this layer.
    fixture.view.setDecoration({});
    fixture.view.setDecoration(landing);
    EXPECT_FALSE(layer->isHeld());
}

TEST(ItemLayer, AFallingItemTiltsDropsAndFades)
{
    ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
    const BoardItem note = makeItem(1, ItemKind::note, QPointF(800, 500));
    fixture.view.setBoard(boardOf({note}));
    BoardDecoration falling;
    falling.falling = {note.id};
    fixture.view.setDecoration(falling);
    ItemLayer *layer = fixture.view.layer(note.id);
    settle(fixture, 1);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0);
    // Turned 10 degrees about its top centre and dropped 140.
    const QPointF topCentre = layer->mapToScene(QPointF(0, -140));
    EXPECT_NEAR(topCentre.x(), 800, 1e-6);
    EXPECT_NEAR(topCentre.y(), 500 - 140 + 140, 1e-6);
    // Removed while falling: gone at once, no poof.
    fixture.view.setBoard(boardOf({}));
    EXPECT_EQ(fixture.view.layer(note.id), nullptr);
    EXPECT_TRUE(fixture.view.scene()->items().isEmpty());
}

TEST(ItemLayer, HoverShowsTheEditorsChromeAndTheExpiryLine)
{
    ViewFixture fixture(BoardMode::editor, QSize(1600, 1000));
    BoardItem note = makeItem(1, ItemKind::note, QPointF(400, 400));
    note.payload.note()->expiresAt = fixture.view.itemsNow().addingSeconds(150);
    BoardItem photo = makeItem(2, ItemKind::photo, QPointF(1000, 400));
    const BoardItem doodle = makeItem(3, ItemKind::doodle, QPointF(400, 800));
    fixture.view.setBoard(boardOf({note, photo, doodle}));

    hover(fixture, QPointF(400, 400));
    ItemLayer *noteLayer = fixture.view.layer(note.id);
    EXPECT_TRUE(noteLayer->isHovering());
    EXPECT_TRUE(noteLayer->showsDelete());
    EXPECT_TRUE(noteLayer->showsGrip());
    EXPECT_TRUE(noteLayer->showsExpiryLine());
    EXPECT_EQ(noteLayer->expiryLine()->text(), QStringLiteral("comes down in 3 min"));
    settle(fixture, 0.5);
    saveRender(grab(fixture.view), QStringLiteral("hovered-note"));

    // A photo whose caption is being edited shows neither mark nor grip.
    BoardDecoration editing;
    editing.captionEditing = photo.id;
    fixture.view.setDecoration(editing);
    hover(fixture, QPointF(1000, 400));
    ItemLayer *photoLayer = fixture.view.layer(photo.id);
    EXPECT_TRUE(photoLayer->isHovering());
    EXPECT_FALSE(noteLayer->isHovering());
    EXPECT_FALSE(photoLayer->showsDelete());
    EXPECT_FALSE(photoLayer->showsGrip());

    // A doodle shows the delete mark but never the grip.
    hover(fixture, QPointF(400 + 90, 800));
    ItemLayer *doodleLayer = fixture.view.layer(doodle.id);
    EXPECT_TRUE(doodleLayer->isHovering());
    EXPECT_TRUE(doodleLayer->showsDelete());
    EXPECT_FALSE(doodleLayer->showsGrip());
}

TEST(ItemLayer, AKeptNoteShowsNoExpiryLineAndAHeldOneHidesIt)
{
    ViewFixture fixture(BoardMode::editor, QSize(1600, 1000));
    const BoardItem kept = makeItem(1, ItemKind::note, QPointF(400, 400));
    fixture.view.setBoard(boardOf({kept}));
    hover(fixture, QPointF(400, 400));
    EXPECT_FALSE(fixture.view.layer(kept.id)->showsExpiryLine());

    BoardItem expiring = kept;
    expiring.payload.note()->expiresAt = fixture.view.itemsNow().addingSeconds(3600);
    fixture.view.setBoard(boardOf({expiring}));
    EXPECT_TRUE(fixture.view.layer(kept.id)->showsExpiryLine());
    const QPointF at = fixture.viewPoint(QPointF(400, 400));
    sendMouse(fixture.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(fixture.viewport(), QEvent::MouseMove, at + QPointF(10, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(fixture.view.layer(kept.id)->showsExpiryLine());
    EXPECT_FALSE(fixture.view.layer(kept.id)->showsDelete());
    sendMouse(fixture.viewport(), QEvent::MouseButtonRelease, at + QPointF(10, 0), Qt::LeftButton,
              Qt::NoButton);
}

TEST(ItemLayer, ASelectedItemBeingDraggedShowsNoHalo)
{
    ViewFixture fixture(BoardMode::editor, QSize(1600, 1000));
    const BoardItem note = makeItem(1, ItemKind::note, QPointF(400, 400));
    fixture.view.setBoard(boardOf({note}));
    BoardDecoration selected;
    selected.selection = note.id;
    fixture.view.setDecoration(selected);
    settle(fixture, 0.3);
    ItemLayer *layer = fixture.view.layer(note.id);
    EXPECT_DOUBLE_EQ(layer->halo()->opacity(), 1);
    const QPointF at = fixture.viewPoint(QPointF(400, 400));
    sendMouse(fixture.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(fixture.viewport(), QEvent::MouseMove, at + QPointF(40, 0), Qt::NoButton, Qt::LeftButton);
    settle(fixture, 0.3);
    EXPECT_DOUBLE_EQ(layer->halo()->opacity(), 0);
    sendMouse(fixture.viewport(), QEvent::MouseButtonRelease, at + QPointF(40, 0), Qt::LeftButton,
              Qt::NoButton);
    settle(fixture, 0.3);
    EXPECT_DOUBLE_EQ(layer->halo()->opacity(), 1);
}

TEST(ItemLayer, OnlyTheChangedLayerIsFlattenedAgain)
{
    ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
    std::vector<BoardItem> items;
    for (int i = 0; i < 6; ++i)
        items.push_back(makeItem(i + 1, ItemKind::note, QPointF(200 + 200 * i, 500), i));
    Board board = boardOf(items);
    fixture.view.setBoard(board);
    grab(fixture.view);
    std::vector<int> before;
    for (const BoardItem &item : items)
        before.push_back(fixture.view.layer(item.id)->flattenCount());
    // Moving an item does not change its face; a new paper does.
    board.items[2].center += QPointF(30, 0);
    board.items[4].payload.note()->paper = QStringLiteral("pink");
    fixture.view.setBoard(board);
    settle(fixture, 1);
    grab(fixture.view);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fixture.view.layer(items[i].id)->flattenCount(), before[i] + (i == 4 ? 1 : 0)) << i;
    // A still board asks for no frames.
    EXPECT_FALSE(fixture.driver.isRunning());
}

// A countdown's face changes every second but never its shape: its shadows
// are kept, and what shows is what a board drawn afresh shows then. A note
// scaled up is drawn again at its new size, and casts new shadows.
TEST(ItemLayer, AFaceThatChangesWithinItsShapeKeepsItsShadows)
{
    const BoardItem countdown = makeItem(1, ItemKind::countdown, QPointF(800, 500));
    ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
    fixture.view.setBoard(boardOf({countdown}));
    grab(fixture.view);
    ItemLayer *layer = fixture.view.layer(countdown.id);
    ASSERT_TRUE(layer);
    const int flattened = layer->flattenCount(), shadowed = layer->shadowCount();
    fixture.clock.advance(1);
    fixture.view.timeChanged();
    const QImage shown = grab(fixture.view);
    EXPECT_GT(layer->flattenCount(), flattened);
    EXPECT_EQ(layer->shadowCount(), shadowed);

    ViewFixture afresh(BoardMode::desktop, QSize(800, 500));
    afresh.clock.advance(1);
    afresh.view.setBoard(boardOf({countdown}));
    EXPECT_EQ(shown, grab(afresh.view));

    BoardItem note = makeItem(2, ItemKind::note, QPointF(400, 400));
    fixture.view.setBoard(boardOf({countdown, note}));
    grab(fixture.view);
    ItemLayer *noteLayer = fixture.view.layer(note.id);
    ASSERT_TRUE(noteLayer);
    const int noteShadowed = noteLayer->shadowCount();
    note.scale = 1.5;
    fixture.view.setBoard(boardOf({countdown, note}));
    settle(fixture, 1);
    grab(fixture.view);
    EXPECT_GT(noteLayer->shadowCount(), noteShadowed);
}

// The largest difference of any channel between two images of one size.
// The largest difference of any channel between two images of one size,
// over the pixels within `area` (all of them when it is empty).
static int largestDifference(const QImage &a, const QImage &b, const QPolygon &area = {})
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (area.isEmpty() || area.containsPoint(QPoint(x, y), Qt::OddEvenFill))
                most =
                    std::max({most, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                              std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
    }
    return most;
}

// While a countdown's numbers roll, only the fields that change are drawn
// again over its cached card; the card then shows what a card drawn afresh
// at that moment shows, within one colour level: turned or not, under the
// lamp or not, at a second, a minute or an hour turning over. (Only the card
// is compared: the breathing backdrop keeps its own time in each view.)
TEST(ItemLayer, ARollingCountdownDrawnInPartsEqualsOneDrawnAtOnce)
{
    struct Case {
        const char *name;
        double rotation;
        bool lamp;
        double left; // seconds to the target at the start
    };
    const Case cases[] = {
        {"a second", 0, false, 200'000.3},
        {"a minute, turned", 4, false, 200'040.3},
        {"an hour, under the lamp", -3, true, 201'600.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Date start = ManualClock().now();
        BoardItem countdown = makeItem(1, ItemKind::countdown, QPointF(800, 500));
        countdown.rotationDegrees = c.rotation;
        countdown.payload.countdown()->targetDate = start.addingSeconds(c.left);
        const auto make = [&](ViewFixture &fixture) {
            BoardEnvironment moving = fixture.view.environment();
            moving.ambientEnabled = true; // the numbers roll only while motion is on
            fixture.view.setEnvironment(moving);
            if (c.lamp)
                fixture.view.setRoomLamp([](const BoardPresence &, Date) { return 1.0; });
            fixture.view.setBoard(boardOf({countdown}));
        };
        ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
        make(fixture);
        grab(fixture.view);
        ItemLayer *layer = fixture.view.layer(countdown.id);
        ASSERT_TRUE(layer);
        const int flattened = layer->flattenCount();
        // Into the roll, through it, and settled again, at moments a frame
        // of the roll (every 50 ms) is due.
        for (const double at : {0.35, 0.4, 0.45, 0.6, 1.1}) {
            SCOPED_TRACE(at);
            fixture.clock.set(start.addingSeconds(at));
            const QImage shown = grab(fixture.view);
            ViewFixture afresh(BoardMode::desktop, QSize(800, 500));
            afresh.clock.set(start.addingSeconds(at));
            make(afresh);
            const QImage drawn = grab(afresh.view);
            const QSizeF card = layer->size();
            const QRectF inside(-card.width() / 2 + 3, -card.height() / 2 + 3, card.width() - 6,
                                card.height() - 6);
            const QPolygon onView = fixture.view.mapFromScene(layer->mapToScene(inside));
            EXPECT_LE(largestDifference(shown, drawn, onView), 1);
            if (HasFailure()) {
                saveRender(shown,
                           QStringLiteral("countdown-in-parts-%1-%2").arg(QLatin1String(c.name)).arg(at));
                saveRender(drawn,
                           QStringLiteral("countdown-at-once-%1-%2").arg(QLatin1String(c.name)).arg(at));
            }
        }
        // The card was never made whole again: only its numbers were.
        EXPECT_EQ(layer->partCount(), layer->flattenCount() - flattened);
        EXPECT_GE(layer->partCount(), 4);
    }
}

// A countdown's numbers keep rolling where nothing else on the board paints
// over them: the timer that wakes its face may fire a little before the moment it
// was set for (and the board's clock is not the timer's), and a face woken
// early still changes when its moment comes, though nothing else paints.
TEST(ItemLayer, ACountdownWokenEarlyStillRollsWhenNothingElsePaints)
{
    ManualClock clock;
    AnimationDriver driver{clock};
    BoardView view(BoardMode::desktop, &driver);
    view.resize(800, 500);
    BoardEnvironment moving; // the numbers roll only while motion is on
    moving.ambientEnabled = true;
    view.setEnvironment(moving);
    const Date start = clock.now();
    BoardItem countdown = makeItem(1, ItemKind::countdown, QPointF(800, 500));
    countdown.payload.countdown()->targetDate = start.addingSeconds(200'000.3); // a second drops at 0.3 s
    view.setBoard(boardOf({countdown}));
    view.show(); // painted by the window system, as on a screen
    ASSERT_TRUE(runUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    ItemLayer *layer = view.layer(countdown.id);
    ASSERT_TRUE(layer);
    // The second drops and its numbers roll, a frame every 50 ms from 0.35 s.
    // (The curtains behind take a breathing step at 0.3125 s and the next
    // at 0.625 s: in between nothing else paints.)
    clock.set(start.addingSeconds(0.36));
    ASSERT_TRUE(runUntil([&] { return layer->partCount() > 0; }));
    const int rolling = layer->partCount();

    // Woken a fraction of a millisecond before the next frame is due (0.41 s):
    // the wake, set for 50 ms after the last frame, comes while the clock
    // stands there (time passes as it does on a screen; a wake that came
    // later would find the frame due and prove nothing, never fail).
    clock.set(start.addingSeconds(0.41 - 0.0002));
    keepPace(200);
    // The frame's moment comes, with nothing else on the board moving.
    clock.set(start.addingSeconds(0.43));
    EXPECT_TRUE(runUntil([&] { return layer->partCount() > rolling; })) << "the numbers stood still mid-roll";
}

// Layers keep a copy of themselves turned onto the device's pixels, so the
// cloth moving beneath blends an untransformed copy: the board shows the
// same, within one colour level, as layers drawn straight through, turned or
// not, moved by part of a pixel or not, alone or drawn into a window's
// picture; and painted again a strip at a time,
// as a step of the cloth asks, what it showed at first (drawn straight
// through, Qt's smoothing of a turned picture differs by a few levels from
// strip to strip).
TEST(ItemLayer, ACopyOnTheDevicePixelsShowsWhatDrawingStraightThroughShows)
{
    struct Case {
        const char *name;
        double rotation;
        QPointF shift;
    };
    const Case cases[] = {
        {"upright", 0, {0, 0}}, {"turned", 3.7, {0, 0}}, {"turned, a part of a pixel", -8, {0.37, 0.61}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BoardItem> items;
        int n = 0;
        for (const ItemKind kind : {ItemKind::note, ItemKind::photo, ItemKind::countdown, ItemKind::doodle}) {
            ++n;
            BoardItem item = makeItem(n, kind, QPointF(300 + 330 * (n - 1), 500) + c.shift, n);
            item.rotationDegrees = c.rotation * n;
            items.push_back(item);
        }
        const auto shown = [&](bool cached) {
            ItemLayer::setDeviceCaching(cached);
            ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
            fixture.view.setBoard(boardOf(items));
            QImage first = grab(fixture.view);
            // Painted again in strips, as a step of the cloth asks.
            QImage again = first;
            {
                QPainter painter(&again);
                for (int top = 0; top < again.height(); top += 37) {
                    const QRect strip(0, top, again.width(), 37);
                    fixture.view.render(&painter, QRectF(strip), strip);
                }
            }
            // And as a widget drawn into its window's picture, away from its corner.
            QWidget window;
            window.setAttribute(Qt::WA_DontShowOnScreen);
            window.resize(860, 580);
            fixture.view.setParent(&window);
            fixture.view.move(30, 40);
            window.show();
            const QImage inWindow = grab(window).copy(QRect(QPoint(30, 40), fixture.view.size()));
            fixture.view.setParent(nullptr);
            ItemLayer::setDeviceCaching(true);
            return std::tuple{first, again, inWindow};
        };
        const auto [straight, straightAgain, straightInWindow] = shown(false);
        const auto [cached, cachedAgain, cachedInWindow] = shown(true);
        EXPECT_LE(largestDifference(straight, cached), 1);
        EXPECT_LE(largestDifference(cached, cachedAgain), 1);
        EXPECT_LE(largestDifference(straightInWindow, cachedInWindow), 1);
        if (HasFailure())
            saveRender(cached, QStringLiteral("device-copy-%1").arg(QLatin1String(c.name)));
    }
}

TEST(ItemLayer, AZeroScaleNeverMakesANonFiniteTransform)
{
    ViewFixture fixture(BoardMode::editor, QSize(1600, 1000));
    BoardItem note = makeItem(1, ItemKind::note, QPointF(400, 400));
    note.scale = 0;
    note.payload.note()->expiresAt = fixture.view.itemsNow().addingSeconds(600);
    fixture.view.setBoard(boardOf({note}));
    BoardDecoration selected;
    selected.selection = note.id;
    fixture.view.setDecoration(selected);
    ItemLayer *layer = fixture.view.layer(note.id);
    layer->setAcceptHoverEvents(true);
    QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
    fixture.view.scene()->sendEvent(layer, &enter);
    ASSERT_TRUE(layer->showsExpiryLine());
    for (QGraphicsItem *item : {static_cast<QGraphicsItem *>(layer->expiryLine()),
                                static_cast<QGraphicsItem *>(layer->deleteMark()),
                                static_cast<QGraphicsItem *>(layer->scaleGrip())}) {
        const QTransform t = item->sceneTransform();
        for (const double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_TRUE(std::isfinite(item->scale()));
    }
}

TEST(NoteLifeWords, ComesDownInMinutesThenHours)
{
    const Date now = Date::fromSeconds(1000);
    struct Case {
        double in;
        const char *text;
    };
    for (const Case c :
         {Case{89, "coming down\u2026"}, Case{90, "comes down in 2 min"}, Case{150, "comes down in 3 min"},
          Case{5399, "comes down in 90 min"}, Case{5400, "comes down in 2 h"},
          Case{86400, "comes down in 24 h"}, Case{-10, "coming down\u2026"}})
        EXPECT_EQ(NoteLifeWords::comesDown(now.addingSeconds(c.in), now), QString::fromUtf8(c.text)) << c.in;
}

TEST(BoardRotation, SettlesWithinLimitsAndSnapsUpright)
{
    struct Case {
        double in;
        double out;
    };
    for (const Case c : {Case{-20, -15}, Case{-15, -15}, Case{25, 15}, Case{15, 15}, Case{2, 0}, Case{-2, 0},
                         Case{1.5, 0}, Case{2.5, 2.5}, Case{-7, -7}})
        EXPECT_DOUBLE_EQ(BoardRotation::settle(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(BoardRotation::settle(std::nan(""))));
}

TEST(ItemMount, TapesAreStableAndWithinTheirRanges)
{
    for (int n = 0; n < 200; ++n) {
        const QUuid id = QUuid::createUuid();
        BoardItem countdown = makeItem(1, ItemKind::countdown, QPointF());
        countdown.id = id;
        const std::vector<TapePlacement> tapes = ItemMount::placements(countdown);
        ASSERT_EQ(tapes.size(), 2u);
        for (const TapePlacement &tape : tapes) {
            EXPECT_GE(tape.angle, 82);
            EXPECT_LE(tape.angle, 98);
            EXPECT_EQ(tape.length, 52);
            EXPECT_EQ(tape.at.y(), 0.5);
        }
        EXPECT_EQ(tapes[0].at.x(), 0);
        EXPECT_EQ(tapes[1].at.x(), 1);
        EXPECT_EQ(ItemMount::placements(countdown), tapes);
        EXPECT_TRUE(ItemMount::style(id) == "pin1" || ItemMount::style(id) == "pin2" ||
                    ItemMount::style(id) == "pin3");
        EXPECT_EQ(ItemMount::tapeSeed(id, 1) - ItemMount::tapeSeed(id, 0), 40503u);
        BoardItem photo = makeItem(1, ItemKind::photo, QPointF());
        photo.id = id;
        const TapePlacement print = ItemMount::placements(photo).at(0);
        EXPECT_NEAR(print.at.x(), 0.5 + 0.12 * (2 * BoardSeed::unit(id, 113) - 1), 1e-12);
        EXPECT_NEAR(print.angle, 7 * (2 * BoardSeed::unit(id, 114) - 1), 1e-12);
    }
    for (const ItemKind kind : {ItemKind::note, ItemKind::sticker, ItemKind::doodle, ItemKind::carousel,
                                ItemKind::nowPlayingSlot, ItemKind::location})
        EXPECT_TRUE(ItemMount::placements(makeItem(1, kind, QPointF())).empty());
}

TEST(BoardSeed, IsFnvOverTheIdAndTheSalt)
{
    // Worked by hand: FNV-1a over 16 zero bytes, then salt 0 as 8 zero bytes.
    std::uint64_t hash = 14695981039346656037ULL;
    for (int i = 0; i < 24; ++i)
        hash *= 1099511628211ULL; // xor with a zero byte changes nothing
    EXPECT_DOUBLE_EQ(BoardSeed::unit(QUuid(), 0), double(hash >> 11) * 0x1.0p-53);
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(BoardSeed::unit(id, 7), BoardSeed::unit(id, 7));
    EXPECT_NE(BoardSeed::unit(id, 7), BoardSeed::unit(id, 8));
    EXPECT_GE(BoardSeed::unit(id, 7), 0);
    EXPECT_LT(BoardSeed::unit(id, 7), 1);
}

TEST(ItemPasses, LeaveTransparentPixelsAndNeutralSettingsAlone)
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixelColor(2, 2, QColor(200, 100, 50));
    const QImage before = image;
    ItemPasses::paperTooth(image, 3, 0, 1);
    ItemPasses::multiply(image, Qt::white);
    ItemPasses::grade(image, 1, 1, 0);
    EXPECT_EQ(image, before);
    ItemPasses::paperTooth(image, 3, 1, 1);
    EXPECT_EQ(image.pixel(0, 0), before.pixel(0, 0));
    ItemPasses::grade(image, 0, 1, 0);
    const QColor grey = image.pixelColor(2, 2);
    EXPECT_NEAR(grey.red(), grey.green(), 1);
    EXPECT_NEAR(grey.green(), grey.blue(), 1);
    ItemPasses::multiply(image, QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(2, 2).green(), 0);
}

// One colour pass serves the greyed board and a developing print: graded on
// the premultiplied pixels it gives what grading the straight colour does
// (within a level), whatever the opacity, and touches only the area asked.
TEST(ItemPasses, GradeMatchesTheStraightColourGradeAndKeepsToItsArea)
{
    const auto straight = [](QRgb p, double saturation, double contrast, double brightness) {
        const int a = qAlpha(p);
        double r = qRed(p) * 255.0 / a, g = qGreen(p) * 255.0 / a, b = qBlue(p) * 255.0 / a;
        const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const auto one = [&](double c) {
            c = luma + (c - luma) * saturation;
            c = (c - 127.5) * contrast + 127.5 + brightness * 255;
            return int(std::lround(std::clamp(c, 0.0, 255.0) * a / 255));
        };
        return std::array<int, 3>{one(r), one(g), one(b)};
    };
    const struct {
        const char *name;
        double saturation, contrast, brightness;
    } grades[] = {{"greyed board", 0.3, 1, 0},
                  {"print at its start", 0.12, 0.62, 0.22},
                  {"print half developed", 0.56, 0.81, 0.11}};
    const QColor colours[] = {QColor(200, 100, 50), QColor(10, 240, 130, 255), QColor(90, 30, 200, 128),
                              QColor(255, 255, 255, 40), QColor(0, 0, 0, 200)};
    for (const auto &grade : grades) {
        SCOPED_TRACE(grade.name);
        QImage image(int(std::size(colours)) + 2, 3, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 100, 50));
        for (int x = 0; x < int(std::size(colours)); ++x)
            image.setPixelColor(x + 1, 1, colours[x]);
        const QImage before = image;
        ItemPasses::grade(image, grade.saturation, grade.contrast, grade.brightness,
                          QRect(1, 1, int(std::size(colours)), 1));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                if (y != 1 || x == 0 || x > int(std::size(colours))) {
                    EXPECT_EQ(image.pixel(x, y), before.pixel(x, y)) << "outside the area";
                    continue;
                }
                const auto expected =
                    straight(before.pixel(x, y), grade.saturation, grade.contrast, grade.brightness);
                const QRgb got = image.pixel(x, y);
                EXPECT_EQ(qAlpha(got), qAlpha(before.pixel(x, y)));
                EXPECT_NEAR(qRed(got), expected[0], 1);
                EXPECT_NEAR(qGreen(got), expected[1], 1);
                EXPECT_NEAR(qBlue(got), expected[2], 1);
            }
    }
}

// The paper's tooth is each grain cell's noise added to every channel and
// rounded once, halves away from zero, then held under the pixel's opacity:
// the same pixels as that plain sum, at several scales and strengths.
TEST(ItemPasses, PaperToothIsEachCellsNoiseRoundedOnce)
{
    const auto mixBits = [](std::uint32_t x) {
        x ^= x >> 16;
        x *= 0x7feb352dU;
        x ^= x >> 15;
        x *= 0x846ca68bU;
        x ^= x >> 16;
        return x;
    };
    QImage image(67, 41, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = (x * 29 + y * 13) % 256;
            image.setPixel(x, y, qRgba((x * 7) % (a + 1), (y * 11) % (a + 1), (x + y) % (a + 1), a));
        }
    for (const double scale : {1.0, 1.08, 2.0})
        for (const double amount : {0.3, 1.0}) {
            QImage toothed = image;
            ItemPasses::paperTooth(toothed, 3.25, amount, scale);
            const std::uint32_t salt = std::uint32_t(std::fmod(3.25 * 1000.0, 4294967296.0));
            const double cell = std::max(1.0, 1.5 * scale);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    const int a = qAlpha(p);
                    const double noise = double(mixBits(std::uint32_t(x / cell) * 73856093U ^
                                                        std::uint32_t(y / cell) * 19349663U ^ salt) &
                                                0xffU) /
                                             255.0 -
                                         0.5;
                    const double delta = noise * 10.0 * std::min(amount, 1.0) * a / 255.0;
                    const auto channel = [&](int c) {
                        return std::clamp(std::clamp(int(std::lround(c + delta)), 0, 255), 0, a);
                    };
                    const QRgb expected =
                        a == 0 ? p : qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), a);
                    ASSERT_EQ(toothed.pixel(x, y), expected)
                        << x << "," << y << " at " << scale << ", " << amount;
                }
        }
}

// A part of an image drawn again gets the passes the whole image has there:
// within the part each pixel is as the whole pass leaves it, and outside it
// nothing changes, at the image's corners and edges as well as inside.
TEST(ItemPasses, APartGetsWhatTheWholeImageHasThere)
{
    QImage image(67, 41, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = 40 + (x * 29 + y * 13) % 216;
            image.setPixel(x, y, qRgba((x * 7) % (a + 1), (y * 11) % (a + 1), (x + y) % (a + 1), a));
        }
    QImage whole = image;
    ItemPasses::paperTooth(whole, 3.25, 0.85, 1.3);
    ItemPasses::multiply(whole, QColor(255, 214, 170));
    for (const QRect part :
         {QRect(5, 7, 20, 9), QRect(0, 0, 3, 41), QRect(50, 30, 40, 40), QRect(31, 0, 1, 1)}) {
        QImage some = image;
        ItemPasses::paperTooth(some, 3.25, 0.85, 1.3, part);
        ItemPasses::multiply(some, QColor(255, 214, 170), part);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(some.pixel(x, y), part.contains(x, y) ? whole.pixel(x, y) : image.pixel(x, y))
                    << x << "," << y << " in " << part.x() << "," << part.y();
    }
}
