/*
 * Draws boards of notes, photos, stickers, carousels and doodles through a board view and checks
 * pixels of the grabbed image. FacesScene joins the view fixture, an image store and the face
 * provider; a test fills the store, builds a Board and passes it to render. Items refer to their
 * pictures only by media id, so a picture shows once the store has an image under that id. One
 * test skips the view and asks the face maker directly about a kind it does not draw.
 */
#include "../board/board_fixtures.h"

#include "widgets/items/note_ink_picture_faces.h"
#include "widgets/support/board_image_store.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Each channel is compared on its own, so a tolerance of 30 allows 30 in red, green and blue at
// once. Alpha plays no part.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

BoardItem noteItem(int n, QPointF centre, const QString &text, const QString &paper)
{
    BoardItem item = makeItem(n, ItemKind::note, centre, n);
    NotePayload note;
    note.pm = PMNode::doc({PMNode::paragraph({PMNode::textNode(text)})});
    note.paper = paper;
    note.pin = QStringLiteral("pin3");
    item.payload = note;
    return item;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The desktop board in canvas points = view pixels, with this family's faces.
struct FacesScene {
    ViewFixture fixture{BoardMode::editor, QSize(1600, 1000)};
    BoardImageStore store;

    // The environment is read, changed and set back whole, which keeps the fixture's other
    // settings. The view is given the address of store, not a copy, so pictures a test sets later
    // reach the same store.
    FacesScene()
    {
        BoardEnvironment environment = fixture.view.environment();
        environment.images = &store;
        fixture.view.setEnvironment(environment);
        fixture.view.setFaceProvider(NoteInkPictureFaces::provider());
    }

    // The clock moves before the driver runs, so the driver's work sees the later time and motion
    // started by the new board has moved on before the grab.
    QImage render(const Board &board, const QString &name)
    {
        fixture.view.setBoard(board);
        fixture.clock.advance(3);
        fixture.driver.advanceAll();
        QImage image = grab(fixture.view);
        saveRender(image, name);
        return image;
    }
};

} // namespace

TEST(BoardFaces, NotesInkAndPicturesAppearOnTheBoard)
{
    FacesScene scene;
    const QUuid photoMedia = idFor(901), stickerMedia = idFor(902), carouselMedia = idFor(903);
    scene.store.setMedia(solid({400, 500}, QColor(40, 110, 170)), photoMedia);
    // A QImage made from a size alone has undefined pixels, so it is cleared before the disc is
    // painted. The disc leaves a transparent margin of 10 pixels on each side.
    QImage cut(300, 300, QImage::Format_ARGB32_Premultiplied);
    cut.fill(Qt::transparent);
    {
        // The inner block destroys the painter, and so finishes the drawing, before the image is
        // handed to the store.
        QPainter p(&cut);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(230, 120, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(10, 10, 280, 280));
    }
    scene.store.setMedia(cut, stickerMedia);
    scene.store.setMedia(solid({300, 300}, QColor(120, 170, 90)), carouselMedia);

    Board board;
    board.background = BackgroundID::sage;
    board.items.push_back(
        noteItem(1, {260, 250}, QStringLiteral("back at six, love"), QStringLiteral("butter")));
    board.items.push_back(noteItem(2, {640, 260}, QStringLiteral("water the fern"), QStringLiteral("sky")));

    BoardItem photo = makeItem(3, ItemKind::photo, {1020, 300}, 3);
    // The 0.8 equals 400 / 500, the proportions of the picture stored for this id.
    photo.payload = PhotoPayload{photoMedia, QStringLiteral("first snow"), Date::fromSeconds(1.71e9), 0.8};
    board.items.push_back(photo);

    BoardItem sticker = makeItem(4, ItemKind::sticker, {1380, 260}, 4);
    sticker.payload = StickerPayload{stickerMedia, 1};
    board.items.push_back(sticker);

    BoardItem carousel = makeItem(5, ItemKind::carousel, {330, 720}, 5);
    CarouselPayload photos;
    photos.photos = {{carouselMedia, Date::fromSeconds(1.7e9), 0.8}};
    carousel.payload = photos;
    board.items.push_back(carousel);

    BoardItem doodle = makeItem(6, ItemKind::doodle, {900, 760}, 6);
    InkStroke wave{QStringLiteral("thread"), 8, {}};
    // The 41 points run from x = 20 to 20 + 40 * 9 = 380 and swing between y = 50 and 150, so the
    // wave stays inside its 400 by 200 doodle.
    for (int i = 0; i <= 40; ++i)
        wave.points.emplace_back(20 + i * 9, 100 + 50 * std::sin(i / 4.0));
    doodle.payload = DoodlePayload{400, 200, {wave}, std::nullopt};
    board.items.push_back(doodle);

    BoardItem onNote = makeItem(7, ItemKind::doodle, {260, 250}, 7);
    InkStroke heart{QStringLiteral("sky"), 6, {{60, 200}, {140, 240}, {220, 200}}};
    // Takes the id of the first note, which must already be in the list at index 0. The doodle
    // also shares that note's centre, so its ink lies over the paper.
    onNote.payload = DoodlePayload{280, 280, {heart}, board.items[0].id};
    board.items.push_back(onNote);

    const QImage image = scene.render(board, QStringLiteral("faces-on-the-board"));

    // Paper in its colour, the print's picture, the sticker, the carousel's
    // photo and both inks, each where its item stands.
    EXPECT_TRUE(near(image.pixelColor(300, 200), QColor(0xf7, 0xdf, 0xa6), 24));
    EXPECT_TRUE(near(image.pixelColor(640, 330), QColor(0xaf, 0xcd, 0xea), 24));
    EXPECT_TRUE(near(image.pixelColor(920, 170), QColor(40, 110, 170), 30));
    EXPECT_TRUE(near(image.pixelColor(1380, 260), QColor(230, 120, 60), 40));
    EXPECT_TRUE(near(image.pixelColor(330, 760), QColor(120, 170, 90), 30));
    const auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 110 && c.blue() < 130; };
    int red = 0;
    // The scanned box is the doodle's own 400 by 200 area around its centre (900, 760). A stroke 8
    // wide over 360 points covers at least about 2880 pixels, so 1500 leaves room for softened
    // edges.
    for (int x = 700; x < 1100; ++x)
        for (int y = 660; y < 860; ++y)
            red += isRed(image.pixelColor(x, y)) ? 1 : 0;
    EXPECT_GT(red, 1500);
    int blue = 0;
    // Drawn one to one, a 280 square centred on (260, 250) starts at (120, 110), so the stroke
    // runs from (180, 310) down to (260, 350) and up to (340, 310), inside this box.
    for (int x = 180; x < 340; ++x)
        for (int y = 300; y < 380; ++y) {
            const QColor c = image.pixelColor(x, y);
            // The limit on red keeps paper out of the count: the butter paper has red 0xf7 and the
            // sky paper 0xaf, both above 120.
            blue += c.blue() > 180 && c.red() < 120 ? 1 : 0;
        }
    EXPECT_GT(blue, 150);
}

TEST(BoardFaces, OtherKindsAreLeftToTheNextProvider)
{
    NoteInkPictureFaces faces;
    const BoardItem countdown = makeItem(1, ItemKind::countdown, {100, 100});
    const BoardPresence presence;
    const BoardDecoration decoration;
    const BoardCallbacks callbacks;
    const BoardEnvironment environment;
    const FaceRequest request{countdown, presence,    BoardMode::desktop,   decoration,
                              callbacks, environment, Date::fromSeconds(0), std::nullopt};
    // Null is how this family declines a kind, leaving it for another provider.
    EXPECT_EQ(faces.make(request), nullptr);
}

TEST(BoardFaces, APictureThatArrivesLaterIsDrawn)
{
    FacesScene scene;
    const QUuid media = idFor(911);
    Board board;
    BoardItem photo = makeItem(1, ItemKind::photo, {800, 500}, 1);
    photo.payload = PhotoPayload{media, QString(), Date::fromSeconds(1.71e9), 0.8};
    board.items.push_back(photo);

    const QImage waiting = scene.render(board, QStringLiteral("picture-waiting"));
    EXPECT_FALSE(near(waiting.pixelColor(780, 460), QColor(40, 110, 170), 30));

    // The board is not set again after this, so the picture has to reach the photo already on it
    // through the store. The same pixel is read before and after, which ties the change of colour
    // to the picture.
    scene.store.setMedia(solid({400, 500}, QColor(40, 110, 170)), media);
    scene.fixture.clock.advance(1);
    scene.fixture.driver.advanceAll();
    const QImage arrived = grab(scene.fixture.view);
    saveRender(arrived, QStringLiteral("picture-arrived"));
    EXPECT_TRUE(near(arrived.pixelColor(780, 460), QColor(40, 110, 170), 30));
}
