/*
 * Checks that the curtain behind the board offers a button in the editor and none on the desktop.
 * The button's place is read from the backdrop's own layout and then clicked through the viewport,
 * so drawing and hit testing have to agree.
 */
#include "board_fixtures.h"
#include "widgets/window/window_backdrop.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

// The window stands behind the board, and its curtain's button answers a click
// where no item lies.
TEST(BoardViewWindow, TheCurtainButtonOpensMyWindowOnlyOnAnEditableBoard)
{
    for (const BoardMode mode : {BoardMode::editor, BoardMode::desktop}) {
        ViewFixture fixture(mode, QSize(1600, 1000));
        int connects = 0;
        BoardCallbacks callbacks;
        callbacks.onLocationConnect = [&] { ++connects; };
        fixture.view.setCallbacks(callbacks);
        BoardPresence presence;
        presence.me = PartnerID::a;
        fixture.view.setPresence(presence);

        const WindowBackdrop &backdrop = fixture.view.backdrop();
        // At this size the canvas scale is 1 and the backdrop fills the view, so its rectangles
        // can be clicked without mapping them first.
        ASSERT_EQ(backdrop.layout().size, QSizeF(1600, 1000));
        const QRectF pane = backdrop.layout().panes[0].rect;
        const auto words = backdrop.curtainWords(PartnerID::a);
        ASSERT_TRUE(words);
        const QRectF button = words->layout(pane).button;
        if (mode == BoardMode::editor) {
            ASSERT_FALSE(button.isEmpty());
            saveRender(grab(fixture.view), QStringLiteral("board-window-curtains"));
            click(fixture.viewport(), button.center());
            EXPECT_EQ(connects, 1);
        } else {
            EXPECT_TRUE(button.isEmpty());
            // There is no button rectangle to aim at here, so the click goes to the middle of the
            // pane instead.
            click(fixture.viewport(), pane.center());
            EXPECT_EQ(connects, 0);
        }
    }
}
