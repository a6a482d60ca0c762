// The countdown's date picker as a person meets it: the real app under
// openbox, joined to a board whose countdown stands low on it, the board
// window at its default size; a real double-click on the countdown opens the
// picker, which lies within the screen with every week of its calendar
// showing, on the screen itself (the frame buffer), beside the countdown.
#include "left_board.h"
#include "own_desk.h"

#include "core/geometry/virtual_canvas.h"
#include "core/model/board.h"
#include "design/tokens.h"
#include "support/loopback_pairing.h"
#include "support/loopback_room.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

TEST(CountdownPicker, OpensWholeOnTheScreenFromADoubleClick)
{
    if (!hasDeskWithWindowManager())
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    LoopbackRoom room;
    LoopbackPairing pairing(room);
    ASSERT_TRUE(room.start());
    const QString server = room.serverUrl().toString();
    const LeftBoard left = LeftBoard::on(server);
    // The countdown low on the board, where the picker has no room below it.
    const QPointF at(800, 900);
    BoardItem countdown;
    countdown.id = QUuid::createUuid();
    countdown.center = at;
    countdown.createdAt = countdown.updatedAt = Date::now();
    countdown.payload = CountdownPayload{Date::now().addingSeconds(20 * 86400), QStringLiteral("paris")};
    Board board;
    board.updatedAt = Date::now();
    board.items = {countdown};
    room.setBoard(left.coupleId, board.toJson());

    Person mira(QStringLiteral("Mira"), QStringLiteral("1400x1000x24"), true);
    ASSERT_TRUE(mira.launch({QStringLiteral("-serverURL"), server, left.link})) << mira.transcript();
    ASSERT_TRUE(mira.openApp());
    ASSERT_TRUE(mira.makeItYours(QStringLiteral("Mira"))) << mira.transcript();
    ASSERT_TRUE(mira.waitFor(QStringLiteral("class:SendSeal"))) << mira.transcript();
    // The board window's content, which the tray's overlay covers whole; the
    // board lies in it under the tray and above the footer.
    const auto view = mira.waitFor(QStringLiteral("class:TrayOverlay"));
    ASSERT_TRUE(view) << mira.transcript();
    ASSERT_TRUE(mira.waitForStill()) << "the board window's entrance has played\n" << mira.transcript();

    // A real double-click on the countdown.
    const QRect content = rectOf(*view);
    const int top = 10 + int(DS::Shell::trayHeight) + 8 + 26 + 4, footer = 14 + 64;
    const QRect boardRect(content.left() + 14, content.top() + top, content.width() - 28,
                          content.height() - top - footer);
    const CanvasTransform fit = VirtualCanvas::aspectFit(QRectF(QPointF(), QSizeF(boardRect.size())));
    const QPoint spot = boardRect.topLeft() + (fit.offset() + at * fit.scale()).toPoint();
    ASSERT_TRUE(
        mira.xdotool({QStringLiteral("mousemove"), QString::number(spot.x()), QString::number(spot.y()),
                      QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                      QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
    const auto picker = mira.waitFor(QStringLiteral("class:CountdownPopover"));
    ASSERT_TRUE(picker) << "the picker opens\n" << mira.transcript();
    const auto calendar = mira.waitFor(QStringLiteral("qt_scrollarea_viewport")); // the weeks
    ASSERT_TRUE(calendar);

    const QRect screen(0, 0, 1400, 1000);
    const QRect shown = rectOf(*picker), weeks = rectOf(*calendar);
    EXPECT_TRUE(screen.contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "×" << shown.height();
    EXPECT_TRUE(shown.contains(weeks)) << "every week of the calendar shows";
    EXPECT_GE(weeks.height(), 120) << "the calendar has room for its six weeks";
    EXPECT_FALSE(shown.contains(spot)) << "the picker leaves its countdown in sight";
    // And the screen shows it, once drawn: the calendar's white page, all
    // its weeks, not the board.
    QImage seen;
    const auto pageShare = [&] {
        seen = mira.framebuffer();
        if (seen.isNull())
            return 0.0;
        qint64 page = 0;
        for (int y = weeks.top(); y <= weeks.bottom(); ++y)
            for (int x = weeks.left(); x <= weeks.right(); ++x) {
                const QRgb p = seen.pixel(x, y);
                page += qRed(p) >= 250 && qGreen(p) >= 250 && qBlue(p) >= 250;
            }
        return double(page) / double(weeks.width() * weeks.height());
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageShare() > 0.5; }, 10'000))
        << "the calendar's weeks are not drawn on the screen: " << pageShare() << " of them white";
    seen.copy(shown).save(QDir(renderFolder(QStringLiteral("screen-capture")))
                              .filePath(QStringLiteral("countdown-picker-on-screen.png")));
    mira.key(QStringLiteral("Escape"));
}

} // namespace
