/*
 * Checks how the board view places its canvas, orders its layers and reports clicks. Points are
 * given on the canvas and turned into view points by the fixture, so the same board can be tried
 * in both modes and at several sizes. The stacking test sends many random boards through one view,
 * which also covers the change from one board to the next. The click test runs the same two clicks
 * in both modes and expects reports only from the editor.
 */
#include "board_fixtures.h"

#include "widgets/board/item_chrome.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace quillet;
using namespace quillet::test;

namespace {

Board boardOf(std::vector<BoardItem> items)
{
    Board board;
    board.background = BackgroundID::sky;
    board.items = std::move(items);
    return board;
}

} // namespace

TEST(BoardView, FitsTheCanvasInTheEditorAndFillsTheViewOnTheDesktop)
{
    // 1600 × 500: fit gives 0.5, fill gives 1.
    ViewFixture editor(BoardMode::editor, QSize(1600, 500));
    ViewFixture desktop(BoardMode::desktop, QSize(1600, 500));
    EXPECT_DOUBLE_EQ(editor.view.canvasTransform().scale(), 0.5);
    EXPECT_DOUBLE_EQ(desktop.view.canvasTransform().scale(), 1);

    const Board board = boardOf({makeItem(1, ItemKind::note, QPointF(800, 500))});
    editor.view.setBoard(board);
    desktop.view.setBoard(board);
    // Open windows behind the board, whose sky tells apart from a note (a
    // linen curtain would not).
    BoardPresence open;
    Here far;
    // Both partners get a place, the second moved to latitude 10 so that the two places differ.
    far.lat = 10;
    open.here = {{PartnerID::a, Here{}}, {PartnerID::b, far}};
    editor.view.setPresence(open);
    desktop.view.setPresence(open);
    // The canvas centre lands on the view's centre in both.
    EXPECT_EQ(editor.viewPoint(QPointF(800, 500)), QPointF(800, 250));
    // At scale 0.5 the canvas is 800 wide and is centred with 400 free on each side: 400 + 800 ×
    // 0.5 = 800. At scale 1 it is 1000 high in a view of 500, so 250 is cut off at the top and 500
    // - 250 = 250.
    EXPECT_EQ(desktop.viewPoint(QPointF(800, 500)), QPointF(800, 250));
    // In the editor the whole note shows (280 × 280 at 0.5); on the desktop the
    // canvas is cut: the note's top lies above the view.
    const QImage fit = grab(editor.view);
    const QImage fill = grab(desktop.view);
    saveRender(fit, QStringLiteral("board-fit-editor"));
    saveRender(fill, QStringLiteral("board-fill-desktop"));
    const QColor noteYellow(0xfb, 0xf0, 0xb8);
    // Leaves green out and compares only red and blue, with blue allowed a little more room.
    auto isNote = [&](const QImage &image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - noteYellow.red()) < 30 && std::abs(c.blue() - noteYellow.blue()) < 40;
    };
    EXPECT_TRUE(isNote(fit, 800, 250));
    // At scale 0.5 the note reaches 70 pixels from its centre, so 60 is inside and 80 outside. At
    // scale 1 it reaches 140, so 120 is still inside.
    EXPECT_TRUE(isNote(fit, 800 + 60, 250 + 60));
    EXPECT_FALSE(isNote(fit, 800 + 80, 250));
    EXPECT_TRUE(isNote(fill, 800 + 120, 250 + 120));
}

TEST(BoardView, StacksLayersInTheBoardsOrderWhateverTheZ)
{
    ViewFixture fixture(BoardMode::editor, QSize(800, 500));
    // The fixed seed gives the same sequence of numbers in each run, so a failing round can be run
    // again.
    QRandomGenerator random(20261216);
    for (int round = 0; round < 20; ++round) {
        std::vector<BoardItem> items;
        const int count = 2 + int(random.bounded(40));
        for (int i = 0; i < count; ++i) {
            const auto kind = static_cast<ItemKind>(random.bounded(11));
            // Few distinct z values, some beyond 2^53, so ties and huge values occur.
            static constexpr qint64 zs[] = {-3,
                                            0,
                                            0,
                                            1,
                                            7,
                                            (qint64(1) << 53) + 1,
                                            (qint64(1) << 53) + 2,
                                            std::numeric_limits<qint64>::max()};
            // Each index has its own block of 100000 ids, so no two items of a round share one:
            // index 3 draws from 300000 to 399999.
            BoardItem item =
                makeItem(int(random.bounded(100000)) + i * 100000, kind,
                         QPointF(random.bounded(1600), random.bounded(1000)), zs[random.bounded(8)]);
            items.push_back(item);
        }
        const Board board = boardOf(items);
        fixture.view.setBoard(board);
        // Let removed layers finish leaving.
        fixture.clock.advance(1);
        fixture.driver.advanceAll();
        std::vector<QUuid> expected;
        // Locations and doodles drawn on another item have no layer, so they are left out of the
        // expected order.
        for (const BoardItem &item : board.itemsByZ())
            if (item.kind() != ItemKind::location && !item.drawnOn())
                expected.push_back(item.id);
        // The loop after this asks for strictly rising layer z even where items tie, as two with z
        // 0 do, so copying an item's z into its layer would not pass. With fewer than two layers
        // the loop has nothing to compare.
        ASSERT_EQ(fixture.view.stackingOrder(), expected) << "round " << round;
        // The scene draws siblings by z: each layer's z is above the one before.
        for (std::size_t i = 1; i < expected.size(); ++i)
            ASSERT_LT(fixture.view.layer(expected[i - 1])->zValue(),
                      fixture.view.layer(expected[i])->zValue());
    }
}

TEST(BoardView, ClickOnAnItemSelectsItAndOnTheEmptyBoardClearsTheSelection)
{
    for (const BoardMode mode : {BoardMode::editor, BoardMode::desktop}) {
        ViewFixture fixture(mode, QSize(800, 500));
        std::vector<std::optional<QUuid>> selected;
        BoardCallbacks callbacks;
        callbacks.onSelect = [&](std::optional<QUuid> id) { selected.push_back(id); };
        fixture.view.setCallbacks(callbacks);
        fixture.view.setBoard(boardOf({makeItem(1, ItemKind::note, QPointF(400, 400))}));

        click(fixture.viewport(), fixture.viewPoint(QPointF(400, 400)));
        // The view shows the canvas at 0.5 in both modes, so this click lands at (600, 400), well
        // away from the note, which covers 130 to 270 in both directions.
        click(fixture.viewport(), fixture.viewPoint(QPointF(1200, 800)));
        if (mode == BoardMode::editor) {
            const std::vector<std::optional<QUuid>> expected{idFor(1), std::nullopt};
            EXPECT_EQ(selected, expected);
        } else {
            EXPECT_TRUE(selected.empty());
        }
    }
}
