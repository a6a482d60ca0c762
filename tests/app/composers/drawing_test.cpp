/*
 * Checks the parts that turn pointer drags into ink. The drawing layer tests send mouse events in
 * view points. Under a marker the drag becomes a smoothed line in board points, and under an
 * eraser a set of touched strokes, handed to a callback on release. The tool, ink, nib and strokes
 * being erased live in one shared pen object, which the tests set before each drag and which
 * signals its changes. The ink surface tests stand apart: they ask whether a point on a board item
 * can take ink, judged by the opacity of its picture.
 */
#include "app/composers/drawing_layer.h"
#include "app/composers/ink_surfaces.h"
#include "app/composers/live_line.h"
#include "app/composers/pen_hands.h"

#include "core/model/board_constants.h"
#include "core/model/doodle_payload.h"
#include "core/model/ink_stroke.h"
#include "core/model/note_payload.h"
#include "widgets/support/board_image_store.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace quillet;

namespace {

// Returns one constant instant, so nothing the layer reads from its clock varies between runs.
struct FixedClock : Clock {
    Date now() const override { return Date::fromSeconds(1'800'000'000); }
};

// The 2.0 is the sticker's aspect, which sets its size on the board whatever the shape of its
// picture; the 4 × 1 picture below is stretched over a 2:1 sticker.
BoardItem stickerItem(QUuid media)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.payload.value = StickerPayload{media, 2.0};
    return item;
}

} // namespace

TEST(PenHands, StartsAsTheEditorMakesItAndTellsOnlyRealChanges)
{
    PenHands pen;
    EXPECT_FALSE(pen.tool().has_value());
    EXPECT_EQ(pen.ink(), QStringLiteral("thread"));
    EXPECT_EQ(pen.nib(), 6);
    EXPECT_TRUE(pen.erasing().isEmpty());

    QSignalSpy tool(&pen, &PenHands::toolChanged), ink(&pen, &PenHands::inkChanged),
        nib(&pen, &PenHands::nibChanged), erasing(&pen, &PenHands::erasingChanged);
    pen.setTool(PenTool::marker);
    pen.setTool(PenTool::marker);
    pen.setInk(QStringLiteral("sage"));
    pen.setInk(QStringLiteral("sage"));
    pen.setNib(11);
    pen.setNib(11);
    const QSet<InkRef> refs{{QUuid::createUuid(), 0}};
    pen.setErasing(refs);
    // An equal set in a separate object must stay silent, so sets are compared by their contents.
    pen.setErasing(QSet<InkRef>(refs));
    EXPECT_EQ(tool.count(), 1);
    EXPECT_EQ(ink.count(), 1);
    EXPECT_EQ(nib.count(), 1);
    EXPECT_EQ(erasing.count(), 1);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal even to itself, so the second call signals as well: one change from before
    // plus two makes 3.
    pen.setNib(nan);
    pen.setNib(nan);
    EXPECT_EQ(nib.count(), 3); // a NaN always counts as a change
}

TEST(InkSurfaces, SilhouetteSizesAndOpacityThreshold)
{
    // Only the width is capped, at 256, and the height follows in proportion: 200 × 300 stays as
    // it is although 300 is above 256. A height of 2 × 256 / 1000 = 0.512 still gives one row, so
    // a very flat picture keeps a silhouette.
    const struct {
        QSize picture;
        QSize silhouette;
    } sizes[] = {{{1000, 500}, {256, 128}}, {{200, 300}, {200, 300}}, {{1000, 2}, {256, 1}}};
    for (const auto &each : sizes) {
        const QUuid media = QUuid::createUuid();
        QImage picture(each.picture, QImage::Format_ARGB32);
        picture.fill(Qt::black);
        InkSurfaces surfaces([&](const QUuid &) { return picture; });
        const auto silhouette = surfaces.silhouette(media);
        ASSERT_TRUE(silhouette.has_value());
        EXPECT_EQ(QSize(silhouette->width, silhouette->height), each.silhouette);
        // One opacity per pixel with no padding between rows, so 256 × 128 gives 32768 entries.
        EXPECT_EQ(silhouette->alpha.size(), size_t(each.silhouette.width() * each.silhouette.height()));
    }

    // A sticker of aspect 2 is 290 × 145 board points; its picture 4 × 1 pixels
    // with opacities 128, 129, 255, 0 from left to right.
    QImage picture(4, 1, QImage::Format_ARGB32);
    // 128 and 129 sit on either side of the threshold: a pixel takes ink only when its opacity is
    // above 128.
    const int alphas[] = {128, 129, 255, 0};
    for (int x = 0; x < 4; ++x)
        picture.setPixelColor(x, 0, QColor(0, 0, 0, alphas[x]));
    InkSurfaces surfaces([&](const QUuid &) { return picture; });
    const BoardItem item = stickerItem(QUuid::createUuid());
    const QSizeF size = item.size(Date{});
    // Board width of one picture pixel, 290 / 4 = 72.5, so column * 1.5 is the middle of the
    // second pixel.
    const double column = size.width() / 4;
    const struct {
        QPointF point;
        bool on;
    } points[] = {
        {{column * 0.5, 1}, false},                 // 128 is not on
        {{column * 1.5, 1}, true},                  // 129 is
        {{column * 2.5, 1}, true},                  // 255
        {{column * 3.5, 1}, false},                 // transparent
        {{-0.16 * column, 1}, false},               // column −0.64 truncates to 0, which holds 128
        {{-0.3 * column, 1}, false},                // column −1.2: outside
        {{column * 4.01, 1}, false},                // beyond the last column
        {{column * 1.5, size.height() + 1}, false}, // below the last row
    };
    for (const auto &each : points)
        EXPECT_EQ(surfaces.isOn(item, each.point), each.on) << each.point.x() << "," << each.point.y();
    // Column −0.64 lands on an opaque first column.
    picture.setPixelColor(0, 0, QColor(0, 0, 0, 255));
    // A new object is needed because the earlier one has already cached this item's silhouette and
    // would not see the changed pixel.
    InkSurfaces opaqueFirst([&](const QUuid &) { return picture; });
    EXPECT_TRUE(opaqueFirst.isOn(item, {-0.16 * column, 1}));
}

TEST(InkSurfaces, NonStickersTakeInkEverywhereAndAMissingPictureIsNotCached)
{
    QImage loaded;
    int asked = 0;
    // The loader captures by reference, so assigning to loaded later changes what the next request
    // gets, and asked counts the requests.
    InkSurfaces surfaces([&](const QUuid &) {
        ++asked;
        return loaded;
    });
    BoardItem note;
    note.payload.value = NotePayload{};
    EXPECT_TRUE(surfaces.isOn(note, {-500, 9000}));
    EXPECT_EQ(asked, 0);

    const BoardItem sticker = stickerItem(QUuid::createUuid());
    EXPECT_TRUE(surfaces.isOn(sticker, {1, 1})); // not loaded yet: anywhere
    loaded = QImage(10, 10, QImage::Format_ARGB32);
    loaded.fill(Qt::transparent);
    EXPECT_FALSE(surfaces.isOn(sticker, {1, 1})); // loaded now: only opaque pixels
    EXPECT_FALSE(surfaces.isOn(sticker, {2, 2}));
    EXPECT_EQ(asked, 2); // built once, then cached

    // Over the board's image store.
    BoardImageStore store;
    InkSurfaces fromStore(store);
    const BoardItem stored = stickerItem(QUuid::createUuid());
    EXPECT_TRUE(fromStore.isOn(stored, {1, 1}));
    // The first query found no picture, and that miss must not stick. The picture stored here is
    // fully transparent, so a false answer proves it was read: a missing one would answer true.
    store.setMedia(loaded, stored.payload.sticker()->mediaId);
    EXPECT_FALSE(fromStore.isOn(stored, {1, 1}));
}

TEST(LiveLine, SmoothsWithTheExactStreamlineFactor)
{
    LiveLine line;
    for (QPointF point : {QPointF(0, 0), QPointF(10, 0), QPointF(20, 0), QPointF(20.3, 0)})
        line.follow(point);
    // Each inner point moves 1 − 0.32 of the way from the previous smoothed point to the raw one,
    // so 10 becomes 6.8, while the last accepted point is kept raw, so the line ends at 20.
    // Finishing also empties the line for the next drag.
    const std::vector<QPointF> points = line.finish();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0], QPointF(0, 0));
    EXPECT_EQ(points[1], QPointF(0, 0)); // the first raw point twice
    EXPECT_EQ(points[2].x(), 10 * (1.0 - 0.32));
    EXPECT_EQ(points[2].x(), 6.799999999999999);
    EXPECT_EQ(points[3], QPointF(20, 0)); // 20.3 lay in the dead zone
    EXPECT_TRUE(line.drawn().empty());

    LiveLine dead;
    dead.follow({0, 0});
    // A move shorter than 0.4 from the last accepted point is dropped; exactly 0.4 counts.
    dead.follow({0.39, 0});
    EXPECT_EQ(dead.drawn(), std::vector<QPointF>{QPointF(0, 0)}); // a click: one point
    dead.follow({0.4, 0});
    EXPECT_EQ(dead.drawn(), (std::vector<QPointF>{{0, 0}, {0, 0}, {0.4, 0}}));
    // A point that is not a number adds nothing, so it cannot spoil the smoothed points after it.
    dead.follow({std::numeric_limits<double>::quiet_NaN(), 0});
    EXPECT_EQ(dead.drawn().size(), 3u);
}

// Gives each test a pen, a layer with a known view transform, and lists that record what the layer
// hands on, in order.
class DrawingLayerTest : public ::testing::Test {
protected:
    DrawingLayerTest() : layer(&pen, clock)
    {
        layer.resize(800, 500);
        // View (10, 10) is board (0, 0); one view point is two board points.
        layer.setTransform(CanvasTransform(0.5, QPointF(10, 10)));
        layer.setOnLine([this](const std::vector<QPointF> &line) { lines.push_back(line); });
        layer.setOnRub([this](const QSet<InkRef> &refs) { rubs.push_back(refs); });
    }

    // Centring a 1600 × 1000 doodle at (800, 500) puts its corner at board (0, 0), so the stroke's
    // points can be read as board points. Its single stroke has index 0.
    static BoardItem doodle(std::vector<QPointF> points)
    {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.center = QPointF(800, 500);
        DoodlePayload payload;
        payload.width = 1600;
        payload.height = 1000;
        InkStroke stroke;
        stroke.ink = QStringLiteral("thread");
        stroke.width = 6;
        stroke.points = std::move(points);
        payload.strokes = {stroke};
        item.payload.value = payload;
        return item;
    }

    // The clock and pen must stay declared before the layer: members are built in this order, and
    // the layer's constructor is given both.
    FixedClock clock;
    PenHands pen;
    DrawingLayer layer;
    std::vector<std::vector<QPointF>> lines;
    std::vector<QSet<InkRef>> rubs;
};

TEST_F(DrawingLayerTest, AMarkerDragHandsOnTheSmoothedLineInBoardPoints)
{
    pen.setTool(PenTool::marker);
    QTest::mousePress(&layer, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&layer, QPoint(15, 10));
    QTest::mouseMove(&layer, QPoint(20, 10));
    // Three raw points draw as four, since the first is doubled. The release at the same place
    // adds none.
    EXPECT_EQ(layer.liveLine().drawn().size(), 4u);
    QTest::mouseRelease(&layer, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (std::vector<QPointF>{{0, 0}, {0, 0}, {10 * (1.0 - 0.32), 0}, {20, 0}}));

    // A click without movement still makes a line, of one point: (40 − 10) / 0.5 = 60 on both
    // axes.
    QTest::mouseClick(&layer, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::vector<QPointF>{QPointF(60, 60)});

    pen.setTool(std::nullopt); // put down while a drag is under way
    QTest::mousePress(&layer, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&layer, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_TRUE(rubs.empty());
}

TEST_F(DrawingLayerTest, AnEraserDragGathersEachStrokeOnceAndAlwaysReports)
{
    Board board;
    const BoardItem item = doodle({{100, 100}, {200, 100}});
    board.items.push_back(item);
    layer.setBoard(board);
    pen.setTool(PenTool::eraser);
    QSignalSpy erasingChanged(&pen, &PenHands::erasingChanged);

    // Across the stroke and back three times (board y 100 is view y 60).
    QTest::mousePress(&layer, Qt::LeftButton, {}, QPoint(75, 20));
    // The stroke runs from view (60, 60) to (110, 60), and the moves jump between y 20 and y 80 at
    // x 75. No event lands on the stroke, so the path between events has to be tested. Six
    // crossings still give one change of the erasing set.
    for (int pass = 0; pass < 3; ++pass) {
        QTest::mouseMove(&layer, QPoint(75, 80));
        QTest::mouseMove(&layer, QPoint(75, 20));
    }
    QTest::mouseRelease(&layer, Qt::LeftButton, {}, QPoint(75, 20));
    EXPECT_EQ(erasingChanged.count(), 1);
    ASSERT_EQ(rubs.size(), 1u);
    EXPECT_EQ(rubs[0], (QSet<InkRef>{{item.id, 0}}));

    pen.setErasing({}); // as the editor does first in its handler
    // This click is far from the stroke, yet the release reports an empty set, so a handler has to
    // accept one.
    QTest::mouseClick(&layer, Qt::LeftButton, {}, QPoint(700, 400));
    ASSERT_EQ(rubs.size(), 2u);
    EXPECT_TRUE(rubs[1].isEmpty());
}

TEST(DrawingLayerPointer, DiscSizesAndTheImage)
{
    PenHands pen;
    // A marker's disc is nib × zoom held between 5 and 44: 3 becomes 5, and 55 becomes 44. With
    // nib 6 the eraser's disc is 24 × zoom and passes 44, giving 72 at zoom 3.
    const struct {
        std::optional<PenTool> tool;
        double nib, zoom, diameter;
    } cases[] = {
        {PenTool::marker, 3, 1, 5},    {PenTool::marker, 11, 5, 44}, {PenTool::marker, 6, 1, 6},
        {PenTool::eraser, 6, 0.5, 12}, {PenTool::eraser, 6, 3, 72},
    };
    for (const auto &each : cases) {
        pen.setTool(each.tool);
        pen.setNib(each.nib);
        EXPECT_EQ(DrawingLayer::discDiameter(pen, each.zoom), each.diameter);
        const QImage image = DrawingLayer::cursorImage(pen, each.zoom);
        // The image leaves 6 points beyond the disc, rounded up to whole points, and has two
        // pixels per point: a disc of 5 gives 11 points, so 22 pixels a side.
        const int side = int(std::ceil(6 + each.diameter));
        EXPECT_EQ(image.size(), QSize(2 * side, 2 * side));
        EXPECT_EQ(image.devicePixelRatio(), 2);
    }
    pen.setTool(PenTool::marker);
    pen.setNib(11);
    const QImage marker = DrawingLayer::cursorImage(pen, 2); // 22-point disc, 28-point image
    // The folder has to exist first, because saving an image does not create it.
    QDir().mkpath(QStringLiteral("renders"));
    marker.save(QStringLiteral("renders/pen_cursor_marker.png"));
    // The image is 56 pixels a side, so (28, 28) is its middle, while the corner lies outside the
    // round disc and stays transparent.
    EXPECT_EQ(marker.pixelColor(28, 28), QColor(0xd9, 0x44, 0x5e)); // thread red in the middle
    EXPECT_EQ(marker.pixelColor(0, 0).alpha(), 0);
}
