/*
 * Draws whole boards through a ViewFixture and checks what reaches the screen and the callbacks:
 * colours at chosen points, clicks that end in onBlockStart, and how often an item's layer is
 * flattened. The usual path sets the board and its presence or environment, moves the fixture's
 * clock by hand, grabs the view, then samples pixels, clicks or reads a count. The grab has to
 * come before the click or the count, since drawing brings the faces up to date. One test leaves
 * the view out and checks facePresence by itself.
 */
#include "widgets/board/board_fixtures.h"
#include "widgets/items/block_card_view.h"
#include "widgets/items/presence_faces.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace quillet;
using namespace quillet::test;

namespace {

// Compares channel by channel, so a difference equal to the tolerance still passes in each of red,
// green and blue. Alpha is not compared.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(BoardFaces, TheStarterCardsAndTheOthersDrawTheirOwnFaces)
{
    // The board's own faces, with no provider set.
    ViewFixture fixture(BoardMode::editor, QSize(1600, 1000));
    std::vector<std::pair<QUuid, int>> started;
    BoardCallbacks callbacks;
    callbacks.onBlockStart = [&started](BoardItem item, int minutes) {
        started.emplace_back(item.id, minutes);
    };
    fixture.view.setCallbacks(callbacks);

    Board board;
    board.background = BackgroundID::oat;
    BoardItem countdown = makeItem(1, ItemKind::countdown, QPointF(800, 120));
    countdown.payload = CountdownPayload{fixture.clock.now().addingSeconds(14 * 86400), QString()};
    BoardItem mine = makeItem(2, ItemKind::nowPlayingSlot, QPointF(300, 330));
    mine.payload = NowPlayingSlotPayload{PartnerID::a};
    BoardItem theirs = makeItem(3, ItemKind::nowPlayingSlot, QPointF(1300, 330));
    theirs.payload = NowPlayingSlotPayload{PartnerID::b};
    const BoardItem block = makeItem(4, ItemKind::pomodoro, QPointF(320, 760));
    const BoardItem day = makeItem(5, ItemKind::calendar, QPointF(800, 740));
    const BoardItem clocks = makeItem(6, ItemKind::timezones, QPointF(1260, 760));
    board.items = {countdown, mine, theirs, block, day, clocks};
    // The thread was tied 3 seconds before the board is set and the clock moves on 2 more, so the
    // picture shows it 5 seconds after tying.
    board.threadTiedAt = fixture.clock.now().addingSeconds(-3);

    BoardPresence presence;
    presence.me = PartnerID::a;
    presence.names = {{PartnerID::a, "Ada"}, {PartnerID::b, "Bo"}};
    NowPlaying song;
    song.isPlaying = true;
    song.sampledAt = fixture.clock.now();
    song.title = "harvest moon";
    song.artist = "the slow hours";
    // Only the partner has a song, so the two records cover both cases: one with nothing playing
    // and one with a track.
    presence.nowPlaying[PartnerID::b] = song;
    presence.online = {PartnerID::b};
    fixture.view.setPresence(presence);
    fixture.view.setBoard(board);
    fixture.clock.advance(2);
    fixture.driver.advanceAll();
    const QImage image = grab(fixture.view);
    saveRender(image, "board-with-presence-faces");

    // The records are dark vinyl, not placeholder cards.
    for (const BoardItem &record : {mine, theirs})
        EXPECT_LT(image.pixelColor((record.center + QPointF(60, -40)).toPoint()).lightness(), 80);
    // The block card's start button is thread red on its cream paper.
    std::optional<int> startY;
    // The scan runs down the card's centre line from its middle, y 760, and stops at the first row
    // close to the button's red. Finding the row this way leaves the test free of the button's
    // exact height on the card.
    for (int y = 760; y < 830 && !startY; ++y)
        if (near(image.pixelColor(320, y), QColor(0xc9, 0x4a, 0x66), 30))
            startY = y;
    // An assertion, not an expectation, because the click below dereferences startY.
    ASSERT_TRUE(startY);
    // Pressing it asks the board to start a 25-minute block on that card.
    click(fixture.view.viewport(), fixture.view.mapFromScene(QPointF(320, *startY + 4)));
    // Guards the index on the next line; it also shows that one click gives one start.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], std::make_pair(block.id, 25));
    // The thread is drawn across the board, red at its middle.
    bool thread = false;
    for (int y = 510; y < 540 && !thread; ++y)
        thread = near(image.pixelColor(500, y), QColor(0xc9, 0x4a, 0x66), 40);
    EXPECT_TRUE(thread);
}

// Names and possessives are compared with what BoardPresence itself gives for the same partner, so
// the two may not drift apart in how they trim or fall back. Partner b has no name here, which
// covers the fallback, and partner a has no calendar entry, which must read as notConnected.
TEST(BoardFaces, PresenceAsTheFacesReadIt)
{
    BoardPresence presence;
    presence.me = PartnerID::b;
    presence.names = {{PartnerID::a, " Ada "}};
    presence.paired = {PartnerID::b};
    presence.online = {PartnerID::a};
    presence.calendarUnavailable = true;
    presence.calendarStatus = {{PartnerID::b, CalendarStatus::failed}};
    presence.locationSharing = LocationSharing::denied;
    const FacePresence faces = facePresence(presence);
    EXPECT_EQ(faces.me, PartnerID::b);
    EXPECT_EQ(faces.name(PartnerID::a), presence.name(PartnerID::a));
    EXPECT_EQ(faces.possessive(PartnerID::b), presence.possessive(PartnerID::b));
    EXPECT_EQ(faces.paired, std::set<PartnerID>{PartnerID::b});
    EXPECT_EQ(faces.online, std::set<PartnerID>{PartnerID::a});
    EXPECT_TRUE(faces.calendarUnavailable);
    EXPECT_EQ(faces.statusOf(PartnerID::b), CalendarStatus::failed);
    EXPECT_EQ(faces.statusOf(PartnerID::a), CalendarStatus::notConnected);
    EXPECT_EQ(faces.locationSharing, LocationSharing::denied);
}

TEST(BoardFaces, AChangedClockRedrawsTheFacesAtOnce)
{
    ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
    Board board;
    board.items = {makeItem(1, ItemKind::calendar, QPointF(800, 500))};
    fixture.view.setBoard(board);
    grab(fixture.view);
    ItemLayer *layer = fixture.view.layer(idFor(1));
    ASSERT_TRUE(layer);
    // Read after the first grab, so the card's first drawing is not counted as the redraw under
    // test.
    const int before = layer->flattenCount();
    // The clock jumps a little: within the coarse step nothing would redraw.
    fixture.clock.advance(20);
    // Moving the fixture's clock is not enough by itself; the view is told of the jump here, and
    // the grab then paints what that made stale.
    fixture.view.timeChanged();
    grab(fixture.view);
    EXPECT_GT(layer->flattenCount(), before);
}

// A desktop board is often first drawn before its window is known to be
// seen: a countdown drawn then waits, and once the board comes into sight
// its seconds go on ticking.
TEST(BoardFaces, ACountdownFirstDrawnUnseenTicksOnceSeen)
{
    ViewFixture fixture(BoardMode::desktop, QSize(800, 500));
    BoardEnvironment environment;
    environment.isSeen = false;
    fixture.view.setEnvironment(environment);
    Board board;
    board.items = {makeItem(1, ItemKind::countdown, QPointF(800, 500))};
    // The half second puts the target between whole seconds: 1209600.5 s remain at the first draw.
    // After the clock moves 1.5 s there are 1209599 left, so the seconds shown must differ.
    board.items[0].payload.countdown()->targetDate = fixture.clock.now().addingSeconds(14 * 86400 + 0.5);
    fixture.view.setBoard(board);
    grab(fixture.view);
    ItemLayer *layer = fixture.view.layer(idFor(1));
    ASSERT_TRUE(layer);
    environment.isSeen = true;
    fixture.view.setEnvironment(environment);
    grab(fixture.view);
    // Taken after the grab that follows coming into sight, so a redraw caused by that change alone
    // cannot satisfy the test.
    const int before = layer->flattenCount();
    fixture.clock.advance(1.5);
    // The count's own timer, set for the next whole second of its clock.
    QElapsedTimer waited;
    waited.start();
    // The timer runs in real time while the fixture's clock stands still, so the loop has to pump
    // events. It grabs on every pass to paint whatever the timer asked for, and gives up after 3
    // seconds so a missing tick fails instead of hanging.
    while (layer->flattenCount() == before && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        grab(fixture.view);
    }
    EXPECT_GT(layer->flattenCount(), before);
}

TEST(BoardFaces, ACardKeepsItsOwnChoiceWhenThePresenceMoves)
{
    ViewFixture fixture(BoardMode::editor, QSize(1600, 1000));
    std::vector<int> started;
    BoardCallbacks callbacks;
    callbacks.onBlockStart = [&started](BoardItem, int minutes) { started.push_back(minutes); };
    fixture.view.setCallbacks(callbacks);
    Board board;
    const BoardItem block = makeItem(4, ItemKind::pomodoro, QPointF(400, 400));
    board.items = {block};
    fixture.view.setBoard(board);
    grab(fixture.view);

    // Where the card's buttons sit, from the same face drawn on its own.
    BlockCardView probe(PomodoroPayload{}, {}, true, {});
    // The pixels are not read, so the image is left unfilled. The probe is painted just to have
    // its button rectangles worked out.
    QImage scratch(236, 150, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&scratch);
        probe.paint(painter, BlockCardView::size, PaintContext{});
    }
    // Half of the 236 by 150 card is (118, 75), so a card centred on (400, 400) has its top left
    // corner at (282, 325). Button rectangles are relative to that corner.
    const QPointF origin = block.center - QPointF(118, 75);
    const auto centreOf = [&](const QString &title) {
        for (const auto &button : probe.buttons())
            if (button.title == title)
                return fixture.view.mapFromScene(origin + button.rect.center());
        ADD_FAILURE() << title.toStdString();
        return QPoint();
    };

    click(fixture.view.viewport(), centreOf("60"));
    // Somebody comes online: the board makes the card's face again.
    BoardPresence presence;
    presence.online = {PartnerID::b};
    fixture.view.setPresence(presence);
    // The remade face has to be drawn before the next click can land on its buttons.
    grab(fixture.view);
    click(fixture.view.viewport(), centreOf("start"));
    // 60 shows that the choice outlived the new face; a face that had gone back to the card's own
    // minutes would not send it.
    EXPECT_EQ(started, std::vector<int>{60});
}
