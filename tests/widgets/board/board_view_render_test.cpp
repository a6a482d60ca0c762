/*
 * Draws whole boards into images under a manual clock and checks chosen pixels, layers and z
 * values against the board data. Scene keeps one 1600 × 1000 editor view for its test, so a second
 * render replaces the first board in the same view and the two images can be compared at the same
 * pixel. Its render sets the board, then the decoration, then moves time on, and grabs last. Tests
 * that need the desktop mode or another size build a ViewFixture of their own. The saved images
 * are for people to look at; no assertion reads them back.
 */
#include "board_fixtures.h"

#include "widgets/board/item_chrome.h"
#include "widgets/board/item_mount.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

Board boardOf(std::vector<BoardItem> items)
{
    Board board;
    board.background = BackgroundID::oat;
    board.items = std::move(items);
    return board;
}

// Red has to lead green by more than 40 and blue by more than 20, so a merely warm or bright
// colour does not count: the card cream (250, 248, 243) fails because 250 is not above 288.
bool reddish(const QColor &c)
{
    return c.red() > c.green() + 40 && c.red() > c.blue() + 20;
}

// Compares channel by channel with the limit included, and leaves alpha out. With tolerance 6 a
// red of 244 is near 250, while 243 is not.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Renders at scale 1: canvas points are view pixels.
struct Scene {
    ViewFixture fixture{BoardMode::editor, QSize(1600, 1000)};

    QImage render(const Board &board, const BoardDecoration &decoration, const QString &name)
    {
        fixture.view.setBoard(board);
        fixture.view.setDecoration(decoration);
        // Chrome fades in: let it finish.
        fixture.clock.advance(2);
        // Advancing the clock only changes the time; the animations take it up here. Grabbing
        // before this step would catch the chrome part-way through its fade.
        fixture.driver.advanceAll();
        QImage image = grab(fixture.view);
        saveRender(image, name);
        return image;
    }
};

} // namespace

TEST(BoardViewRender, TapesHoldPhotosCountdownsAndCardsButNotNotes)
{
    Scene scene;
    const BoardItem photo = makeItem(1, ItemKind::photo, QPointF(300, 300));
    const BoardItem countdown = makeItem(2, ItemKind::countdown, QPointF(900, 250));
    const BoardItem note = makeItem(3, ItemKind::note, QPointF(1300, 300));
    const BoardItem timezones = makeItem(4, ItemKind::timezones, QPointF(500, 750));
    const BoardItem calendar = makeItem(5, ItemKind::calendar, QPointF(1100, 750));
    const QImage image =
        scene.render(boardOf({photo, countdown, note, timezones, calendar}), {}, "tapes-per-kind");

    const QColor card(0xfa, 0xf8, 0xf3);
    for (const BoardItem &item : {photo, countdown, timezones, calendar}) {
        const QSizeF size = item.size(Date::fromSeconds(0));
        const std::vector<TapePlacement> tapes = ItemMount::placements(item);
        // Stops the test when a kind has no tape, since the loop below would otherwise pass
        // without looking at a single pixel.
        ASSERT_FALSE(tapes.empty());
        for (const TapePlacement &tape : tapes) {
            // A tape's place is a fraction of the item's frame, so it is scaled by the size and
            // added to the top-left corner. For a frame of 280 × 280 centred on (300, 300), a tape
            // at (0.5, 0) gives (160 + 140, 160 + 0) = (300, 160).
            const QPointF at = item.center - QPointF(size.width() / 2, size.height() / 2) +
                               QPointF(tape.at.x() * size.width(), tape.at.y() * size.height());
            // Over the tape the face's own colour is tinted.
            EXPECT_FALSE(near(image.pixelColor(at.toPoint()), card, 6))
                << toString(item.kind()).toStdString();
        }
    }
    EXPECT_TRUE(ItemMount::placements(note).empty());
    // The note's top edge shows its paper.
    const QColor top = image.pixelColor(1300, 300 - 140 + 3);
    // The note is 280 high, so its top edge is at y = 160 and the sample at y = 163 lies just
    // inside it.
    EXPECT_TRUE(near(top, QColor(0xfb, 0xf0, 0xb8), 14)) << top.name().toStdString();
}

TEST(BoardViewRender, WaxOnStagedItemsHaloOnTheSelection)
{
    Scene scene;
    const BoardItem staged = makeItem(1, ItemKind::note, QPointF(400, 500));
    const BoardItem selected = makeItem(2, ItemKind::note, QPointF(1100, 500));
    const Board board = boardOf({staged, selected});
    // The same board without decoration is the baseline: what differs in the second image comes
    // from the decoration alone.
    const QImage plain = scene.render(board, {}, "chrome-none");
    BoardDecoration decoration;
    decoration.staged = {staged.id};
    decoration.selection = selected.id;
    const QImage dressed = scene.render(board, decoration, "chrome-wax-and-halo");

    // The bead's centre: 3 right of and 3 above the top-right corner.
    const QPoint bead(400 + 140 + 3, 500 - 140 - 3);
    // The corner is at (540, 360), which puts the sample at (543, 357), outside the note's own
    // paper.
    EXPECT_TRUE(reddish(dressed.pixelColor(bead))) << dressed.pixelColor(bead).name().toStdString();
    EXPECT_FALSE(reddish(plain.pixelColor(bead)));
    // The halo runs 9 points outside the frame, 2 points wide, stroked inside.
    const QPoint halo(1100 - 140 - 8, 500);
    // Compares how far red leads green in both images instead of testing a fixed colour, so the
    // tint of the background cancels out. If red leads by 5 without the halo, it has to lead by
    // more than 20 with it. The sample at x = 952 falls in the ring, which runs from 951 to 953
    // beside the frame's left edge at 960.
    EXPECT_GT(dressed.pixelColor(halo).red() - dressed.pixelColor(halo).green(),
              plain.pixelColor(halo).red() - plain.pixelColor(halo).green() + 15);
    // The selected item offers its delete mark and grip; the staged one does not.
    EXPECT_TRUE(scene.fixture.view.layer(selected.id)->deleteMark()->isVisible());
    EXPECT_TRUE(scene.fixture.view.layer(selected.id)->scaleGrip()->isVisible());
    EXPECT_FALSE(scene.fixture.view.layer(staged.id)->deleteMark()->isVisible());
}

TEST(BoardViewRender, HiddenItemsAreInvisibleAndLocationsAreNeverDrawn)
{
    Scene scene;
    const BoardItem hidden = makeItem(1, ItemKind::note, QPointF(400, 500));
    const BoardItem location = makeItem(2, ItemKind::location, QPointF(1100, 500));
    // What the bare background looks like at the two places, to compare with once the items are on
    // the board.
    const QImage empty = scene.render(boardOf({}), {}, "empty-board");
    BoardDecoration decoration;
    decoration.hidden = {hidden.id};
    const QImage image = scene.render(boardOf({hidden, location}), decoration, "hidden-and-location");
    EXPECT_TRUE(near(image.pixelColor(400, 500), empty.pixelColor(400, 500), 2));
    EXPECT_TRUE(near(image.pixelColor(1100, 500), empty.pixelColor(1100, 500), 2));
    // The hidden item keeps its place; the location gets no layer.
    ASSERT_NE(scene.fixture.view.layer(hidden.id), nullptr);
    // A layer's position is the centre of its item, not the top-left corner.
    EXPECT_EQ(scene.fixture.view.layer(hidden.id)->pos(), QPointF(400, 500));
    EXPECT_EQ(scene.fixture.view.layer(location.id), nullptr);
}

TEST(BoardViewRender, InkOnAnItemIsDrawnInsideItsLayerOnly)
{
    Scene scene;
    const BoardItem note = makeItem(1, ItemKind::note, QPointF(800, 500));
    BoardItem ink = makeItem(2, ItemKind::doodle, QPointF(800, 500), 5);
    // A doodle has three outcomes here. One drawn on an item of the board gets no layer and is
    // handed to that item's layer; one whose item is absent gets no layer either; one that names
    // no item gets a layer of its own.
    ink.payload.doodle()->on = note.id;
    BoardItem stray = makeItem(3, ItemKind::doodle, QPointF(300, 300), 6);
    stray.payload.doodle()->on = idFor(999); // its item is not on the board
    const BoardItem glass = makeItem(4, ItemKind::doodle, QPointF(1300, 500), 7);
    scene.render(boardOf({note, ink, stray, glass}), {}, "ink-on-item");
    EXPECT_EQ(scene.fixture.view.layer(ink.id), nullptr);
    EXPECT_EQ(scene.fixture.view.layer(stray.id), nullptr);
    ASSERT_NE(scene.fixture.view.layer(glass.id), nullptr);
    // A size of exactly one also shows that the stray doodle was not handed to the note.
    ASSERT_EQ(scene.fixture.view.layer(note.id)->inputs().ink.size(), 1u);
    EXPECT_EQ(scene.fixture.view.layer(note.id)->inputs().ink.front().id, ink.id);
}

TEST(BoardViewRender, TheRedThreadShowsOnlyWithinTenSecondsOfTheTie)
{
    struct Case {
        double secondsSinceTie;
        bool shown;
    };
    // The limit itself is excluded: 9.9 seconds after the tie the thread shows, at 10 it is gone.
    // A negative value puts the tie in the future, here 5 seconds ahead of the clock, and that
    // still shows.
    for (const Case c : {Case{0, true}, Case{9.9, true}, Case{10, false}, Case{60, false}, Case{-5, true}}) {
        ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
        Board board = boardOf({makeItem(1, ItemKind::note, QPointF(800, 500), 99)});
        board.threadTiedAt = fixture.clock.now().addingSeconds(-c.secondsSinceTie);
        fixture.view.setBoard(board);
        EXPECT_EQ(fixture.view.showsThread(), c.shown) << c.secondsSinceTie;
        // The note has z 99, so this holds the thread above a layer with a high z of its own.
        if (c.shown) {
            EXPECT_GT(fixture.view.threadItem()->zValue(), fixture.view.layer(idFor(1))->zValue());
        }
    }
    // Shown, then gone once ten seconds have passed.
    ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
    Board board = boardOf({});
    board.threadTiedAt = fixture.clock.now().addingSeconds(-9);
    fixture.view.setBoard(board);
    saveRender(grab(fixture.view), QStringLiteral("red-thread"));
    EXPECT_TRUE(fixture.view.showsThread());
    fixture.clock.advance(1);
    // Nine seconds plus one reach the limit exactly. The view is told to look at the clock again,
    // since the test has only moved the time.
    fixture.view.checkTime();
    EXPECT_FALSE(fixture.view.showsThread());
    board.threadTiedAt.reset();
    fixture.view.setBoard(board);
    EXPECT_FALSE(fixture.view.showsThread());
}

namespace {

// Fills its whole area with one flat colour, so that a single pixel is enough to tell it from the
// placeholder face.
class SolidFace final : public ItemFace {
public:
    explicit SolidFace(QColor colour) : m_colour(colour) {}
    void paint(QPainter &painter, QSizeF size, const PaintContext &) const override
    {
        painter.fillRect(QRectF(QPointF(0, 0), size), m_colour);
    }

private:
    QColor m_colour;
};

} // namespace

TEST(BoardViewRender, FacesComeFromTheProviderWithWhatTheyAreMadeFrom)
{
    Scene scene;
    const BoardItem note = makeItem(1, ItemKind::note, QPointF(400, 500));
    const BoardItem sticker = makeItem(2, ItemKind::sticker, QPointF(1100, 500));
    BoardItem ink = makeItem(3, ItemKind::doodle, QPointF(400, 500), 4);
    ink.payload.doodle()->on = note.id;
    std::vector<FaceRequest> inkRequests;
    std::vector<std::optional<InkPlacement>> placements;
    // Set before the board, so the first faces already come from it. A null result is a valid
    // answer and leaves the item to the placeholder.
    scene.fixture.view.setFaceProvider([&](const FaceRequest &request) -> std::unique_ptr<ItemFace> {
        if (request.item.kind() == ItemKind::doodle) {
            placements.push_back(request.ink);
            return nullptr; // the placeholder draws it
        }
        if (request.item.kind() == ItemKind::note) {
            EXPECT_EQ(request.mode, BoardMode::editor);
            EXPECT_DOUBLE_EQ(request.environment.boardScale, 1);
            return std::make_unique<SolidFace>(QColor(20, 60, 200));
        }
        return nullptr;
    });
    BoardDecoration decoration;
    // The second entry names a doodle that is not on the board; its stroke 1 must not turn up
    // among the hidden strokes of the ink, which are expected to be just stroke 0.
    decoration.erasing = {InkRef{ink.id, 0}, InkRef{idFor(77), 1}};
    const QImage image = scene.render(boardOf({note, sticker, ink}), decoration, "faces-from-provider");
    const QColor noteColour = image.pixelColor(400 - 100, 500 - 100);
    EXPECT_LT(noteColour.red(), 60);
    EXPECT_GT(noteColour.blue(), 150);
    // The sticker falls back to the placeholder.
    EXPECT_GT(image.pixelColor(1100, 500).red(), 150);
    // The ink on the note is laid out in the note's frame, off the glass,
    // without the strokes under the eraser.
    ASSERT_FALSE(placements.empty());
    // The last request is the one that counts: render sets the board before the decoration, so an
    // earlier request can date from before the erasing set was known.
    ASSERT_TRUE(placements.back());
    EXPECT_FALSE(placements.back()->onGlass);
    EXPECT_EQ(placements.back()->size, QSizeF(280, 280));
    EXPECT_EQ(placements.back()->hiddenStrokes, QSet<int>{0});
}

TEST(BoardViewRender, AFullBoardInFitAndFill)
{
    // Every kind, some turned, staged, selected and arriving, for a human look.
    std::vector<BoardItem> items;
    const ItemKind kinds[] = {ItemKind::note,           ItemKind::photo,    ItemKind::countdown,
                              ItemKind::nowPlayingSlot, ItemKind::location, ItemKind::timezones,
                              ItemKind::calendar,       ItemKind::pomodoro, ItemKind::sticker,
                              ItemKind::doodle,         ItemKind::carousel};
    for (int i = 0; i < 11; ++i) {
        // Ids start at 1 while the index starts at 0, so idFor(9) below is kinds[8], the sticker.
        // The items form a grid of four columns: index 5 lands in column 1 of row 1, at (180 +
        // 400, 190 + 330) = (580, 520).
        BoardItem item = makeItem(i + 1, kinds[i], QPointF(180 + (i % 4) * 400, 190 + (i / 4) * 330), i);
        // Turns run from -6 to 6 degrees in steps of 3 and repeat after five items.
        item.rotationDegrees = (i % 5) * 3 - 6;
        item.scale = i == 2 ? 1.3 : 1;
        items.push_back(item);
    }
    BoardDecoration decoration;
    decoration.selection = idFor(1);
    decoration.staged = {idFor(2), idFor(9)};
    for (const BoardMode mode : {BoardMode::editor, BoardMode::desktop}) {
        ViewFixture fixture(mode, QSize(1280, 720));
        Board board = boardOf(items);
        board.background = BackgroundID::blush;
        fixture.view.setBoard(board);
        if (mode == BoardMode::editor)
            fixture.view.setDecoration(decoration);
        fixture.clock.advance(2);
        fixture.driver.advanceAll();
        const QImage image = grab(fixture.view);
        saveRender(image, mode == BoardMode::editor ? QStringLiteral("full-board-fit")
                                                    : QStringLiteral("full-board-fill"));
        // Fit shows the whole canvas: the top-left item lies inside the view;
        // fill cuts the canvas to the 16:9 window.
        const double scale = fixture.view.canvasTransform().scale();
        // The canvas is 1600 × 1000, so the ratios are 1280 / 1600 = 0.8 and 720 / 1000 = 0.72.
        // Fit takes the smaller one and fill the larger, which makes the canvas 800 high in a view
        // of 720.
        EXPECT_DOUBLE_EQ(scale, mode == BoardMode::editor ? 0.72 : 0.8);
    }
}
