/*
 * Sends pointer moves, clicks and keys through a real board view to faces that take input: the
 * caption strip of a photo print and the minutes field of a block card. FaceBoard plays the
 * board's owner. A click on a strip calls onCaptionBegin, the owner puts the mark in its
 * decoration, and the view answers the mark by opening a field; a commit travels back the same way
 * and clears the mark. Faces draw by the fixture's manual clock, and a block card knows its
 * buttons only once it has been drawn, so tests render before they look one up.
 */
#include "board_fixtures.h"

#include "widgets/board/item_text_field.h"
#include "widgets/items/block_card_view.h"
#include "widgets/items/note_ink_picture_faces.h"
#include "widgets/items/photo_print.h"
#include "widgets/support/board_image_store.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>
#include <QTest>

using namespace quillet;
using namespace quillet::test;

namespace {

// An editor's board on its own: it keeps the caption mark the way the editor
// does (set on begin, cleared after a commit), and records what it is told.
struct FaceBoard {
    ViewFixture fixture;
    Board board;
    // The owner's full copy of the decoration. Each change is made here and the whole is handed to
    // the view again.
    BoardDecoration decoration;
    std::vector<std::pair<QUuid, QString>> commits;
    std::vector<int> started;
    int begins = 0;
    // An owner that stores nothing and keeps its mark after a commit.
    bool clearsMarkOnCommit = true;

    explicit FaceBoard(std::vector<BoardItem> items, BoardMode mode = BoardMode::editor)
        : fixture(mode, QSize(800, 500))
    {
        BoardView &view = fixture.view;
        view.setFocusPolicy(Qt::StrongFocus);
        // Comes before setBoard, so the first layers are already built with the real faces.
        view.setFaceProvider(NoteInkPictureFaces::provider());
        BoardCallbacks callbacks;
        // The callbacks capture this, so a FaceBoard has to stay where it was constructed and must
        // not be copied or moved.
        callbacks.onCaptionBegin = [this](QUuid id) {
            ++begins;
            decoration.captionEditing = id;
            fixture.view.setDecoration(decoration);
        };
        callbacks.onCaptionCommit = [this](QUuid id, QString text) {
            commits.emplace_back(id, text);
            // Clears the mark only if it still belongs to the item that committed; a late commit
            // from one print must not close the caption just opened on another.
            if (clearsMarkOnCommit && decoration.captionEditing == id) {
                decoration.captionEditing.reset();
                fixture.view.setDecoration(decoration);
            }
        };
        callbacks.onBlockStart = [this](BoardItem, int minutes) { started.push_back(minutes); };
        view.setCallbacks(callbacks);
        board.items = std::move(items);
        view.setBoard(board);
        // Text focus needs an active window, and without it the typed keys would not reach the
        // field.
        QApplication::setActiveWindow(&view);
        view.activateWindow();
        view.setFocus();
    }

    BoardView &view() { return fixture.view; }
    ItemLayer *layer(int n) const { return fixture.view.layer(idFor(n)); }
    // A point given in a face's own points (origin at its top-left) as the
    // viewport sees it.
    QPointF at(int n, QPointF facePoint) const
    {
        // A layer has its origin at its centre, so half the size is taken off first: on a face of
        // 280 × 280 the point (100, 100) becomes (-40, -40). Mapping through the scene then adds
        // the item's turn and scale and the view's own scale.
        ItemLayer *l = layer(n);
        const QPointF local = facePoint - QPointF(l->size().width() / 2, l->size().height() / 2);
        return fixture.view.mapFromScene(l->mapToScene(local));
    }
    void move(QPointF to)
    {
        sendMouse(fixture.viewport(), QEvent::MouseMove, to, Qt::NoButton, Qt::NoButton);
    }
    // Sets the mark directly, as an owner may do on its own, without going through onCaptionBegin;
    // begins stays unchanged.
    void markCaption(std::optional<QUuid> id)
    {
        decoration.captionEditing = id;
        fixture.view.setDecoration(decoration);
    }
    // Gives null both when there is no field and when it is hidden. The layer itself has to exist,
    // so this cannot be asked about an item that has left the board.
    QLineEdit *field(int n) const
    {
        ItemTextField *field = layer(n)->textField();
        return field && field->isVisible() ? field->lineEdit() : nullptr;
    }
};

// Null when the layer's face is some other kind of face.
const PhotoPrint *printOf(const ItemLayer *layer)
{
    return dynamic_cast<const PhotoPrint *>(layer->face());
}

PaintContext contextAt(Date now)
{
    PaintContext context;
    context.now = now;
    return context;
}

QImage renderFace(const ItemFace &face, QSizeF size, const PaintContext &context)
{
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this the comparison of two renders would be
    // meaningless.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    face.paint(painter, size, context);
    return image;
}

BoardItem photo(int n, QString caption = {})
{
    BoardItem item = makeItem(n, ItemKind::photo, {800, 450});
    item.payload.photo()->caption = std::move(caption);
    return item;
}

BoardItem blockCard(int n)
{
    return makeItem(n, ItemKind::pomodoro, {400, 300});
}

// The centre of the print's caption strip, in face points.
QPointF stripCentre(const PhotoPrint &print)
{
    return print.stripOutline().boundingRect().center();
}

QImage render(BoardView &view)
{
    // Lets pending events, such as deferred deletions and layout, take effect before the view is
    // painted.
    QApplication::processEvents();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.render(&painter);
    return image;
}

} // namespace

TEST(FaceInput, HoveringAPrintShowsItsCaptionPromptAndLeavingHidesIt)
{
    FaceBoard b({photo(1)});
    ASSERT_NE(printOf(b.layer(1)), nullptr);
    EXPECT_EQ(printOf(b.layer(1))->strip(), PhotoPrint::Strip::none);
    const int before = b.layer(1)->flattenCount();
    render(b.view());
    b.move(b.at(1, {100, 100}));
    EXPECT_TRUE(b.layer(1)->isHovering());
    EXPECT_EQ(printOf(b.layer(1))->strip(), PhotoPrint::Strip::prompt);
    render(b.view());
    // The first render accounts for one of the counts, so only more than one shows that the hover
    // made the layer draw again.
    EXPECT_GT(b.layer(1)->flattenCount(), before + 1); // drawn again with the prompt
    // This is canvas point (10, 10) at scale 0.5, far from the print.
    b.move({5, 5});
    EXPECT_FALSE(b.layer(1)->isHovering());
    EXPECT_EQ(printOf(b.layer(1))->strip(), PhotoPrint::Strip::none);
}

TEST(FaceInput, ThePromptFadesInAndOutWithTheHover)
{
    PhotoPayload payload;
    payload.aspect = 0.8;
    PhotoPrint print(payload, idFor(1), nullptr, {true, false, false});
    const QSizeF size = print.size();
    const Date start = Date::fromSeconds(1'800'000'000);
    const auto at = [&](double seconds) { return contextAt(start.addingSeconds(seconds)); };
    // Taken before any hover, as the picture without a prompt that later images are compared with.
    const QImage bare = renderFace(print, size, at(0));
    EXPECT_FALSE(print.nextChange(at(0)));
    // How much of the prompt shows: the pixels that differ from the bare print.
    const auto shown = [&](double seconds) {
        // The print takes its time from the context, so any moment of the fade can be drawn
        // without waiting.
        const QImage image = renderFace(print, size, at(seconds));
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) != bare.pixel(x, y);
        return count;
    };
    EXPECT_TRUE(print.hover(QPointF(100, 100), at(0)));
    ASSERT_TRUE(print.nextChange(at(0)));
    // While the fade runs, the print asks to be drawn again one frame later. Once it has settled,
    // at 0.2 seconds, it asks for nothing, so a resting print causes no further drawing.
    EXPECT_NEAR(print.nextChange(at(0))->secondsSince(start), 1.0 / 60, 1e-6);
    const int early = shown(0.03);
    const int full = shown(0.2);
    EXPECT_GT(early, 0);
    EXPECT_GE(full, early);
    EXPECT_FALSE(print.nextChange(at(0.2)));
    EXPECT_TRUE(print.hover(std::nullopt, at(0.2)));
    // This is 0.05 seconds after the pointer left. At 0.5 seconds, 0.3 after leaving, each pixel
    // has to equal the bare print again.
    EXPECT_GT(shown(0.25), 0); // still fading out
    EXPECT_EQ(shown(0.5), 0);
}

TEST(FaceInput, TheDesktopBoardTakesNoHoverAndOpensNoField)
{
    FaceBoard b({photo(1), blockCard(2)}, BoardMode::desktop);
    b.move(b.at(1, {100, 100}));
    EXPECT_FALSE(printOf(b.layer(1))->isHovering());
    // Marks the print directly, so that the desktop view itself has to refuse the field even when
    // its decoration asks for one.
    b.markCaption(idFor(1));
    EXPECT_EQ(b.layer(1)->textField(), nullptr);
    EXPECT_EQ(b.layer(2)->textField(), nullptr);
    click(b.fixture.viewport(), b.at(1, stripCentre(*printOf(b.layer(1)))));
    EXPECT_EQ(b.begins, 0);
}

TEST(FaceInput, ClickingThePromptOpensTheFieldAndReturnCommitsWhatWasTyped)
{
    FaceBoard b({photo(1)});
    // The strip is empty until the pointer is over the print, so the prompt has to be brought up
    // before it can be clicked.
    b.move(b.at(1, {100, 100}));
    click(b.fixture.viewport(), b.at(1, stripCentre(*printOf(b.layer(1)))));
    EXPECT_EQ(b.begins, 1);
    QLineEdit *field = b.field(1);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(b.view().hasTextFocus());
    EXPECT_EQ(field->placeholderText(), "say something");
    // Keys go to the board view, as a person's typing does; the scene hands
    // them to the field.
    QTest::keyClicks(&b.view(), QStringLiteral("by the sea "));
    EXPECT_EQ(field->text(), "by the sea ");
    QTest::keyClick(&b.view(), Qt::Key_Return);
    ASSERT_EQ(b.commits.size(), 1u);
    EXPECT_EQ(b.commits[0], std::make_pair(idFor(1), QStringLiteral("by the sea "))); // not trimmed
    EXPECT_EQ(b.field(1), nullptr);
    EXPECT_FALSE(b.view().hasTextFocus());
    QApplication::processEvents(); // the closed field goes
    // Counted again after the field is gone, because losing the focus also commits and must not
    // add a second commit to the one made by Return.
    EXPECT_EQ(b.commits.size(), 1u);
}

TEST(FaceInput, DoubleClickingAStoredCaptionOpensItPrefilledAndFocusLeavingCommitsOnce)
{
    FaceBoard b({photo(1, QStringLiteral("old words"))});
    const QPointF strip = b.at(1, stripCentre(*printOf(b.layer(1))));
    doubleClick(b.fixture.viewport(), strip);
    EXPECT_EQ(b.begins, 1);
    QLineEdit *field = b.field(1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "old words");
    // Puts the cursor behind the prefilled text, so the next key adds to it wherever the cursor or
    // selection was.
    QTest::keyClick(&b.view(), Qt::Key_End);
    QTest::keyClicks(&b.view(), QStringLiteral("!"));
    // A click on the empty board takes the focus away from the field.
    click(b.fixture.viewport(), {5, 5});
    // The commit makes the owner clear its mark, which closes the field in turn; that closing must
    // not commit the same text again.
    ASSERT_EQ(b.commits.size(), 1u);
    EXPECT_EQ(b.commits[0].second, "old words!");
    EXPECT_EQ(b.field(1), nullptr);
}

TEST(FaceInput, ClearingTheMarkClosesTheFieldWithoutCommitting)
{
    FaceBoard b({photo(1, QStringLiteral("kept"))});
    b.markCaption(idFor(1)); // as a double click on the print does through the editor
    QLineEdit *field = b.field(1);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(b.view().hasTextFocus());
    QTest::keyClicks(&b.view(), QStringLiteral(" draft"));
    b.markCaption(std::nullopt);
    QApplication::processEvents();
    // Checked after the events have run, so a commit made while the field is being closed would be
    // noticed too.
    EXPECT_TRUE(b.commits.empty());
    EXPECT_EQ(b.field(1), nullptr);
    EXPECT_EQ(printOf(b.layer(1))->strip(), PhotoPrint::Strip::caption);
}

TEST(FaceInput, APrintAlreadyMarkedWhenItComesOnTheBoardTakesTheFocus)
{
    FaceBoard b({});
    // The mark names an item that has no layer yet. It waits in the decoration, and the field
    // opens when the print arrives.
    b.markCaption(idFor(1));
    b.board.items = {photo(1, QStringLiteral("here"))};
    b.view().setBoard(b.board);
    ASSERT_NE(b.field(1), nullptr);
    EXPECT_EQ(b.field(1)->text(), "here");
    EXPECT_TRUE(b.view().hasTextFocus());
}

TEST(FaceInput, AnOwnerThatKeepsItsMarkDoesNotGetTheFieldBackAfterACommit)
{
    FaceBoard b({photo(1)});
    b.clearsMarkOnCommit = false;
    b.markCaption(idFor(1));
    ASSERT_NE(b.field(1), nullptr);
    QTest::keyClicks(&b.view(), QStringLiteral("x"));
    QTest::keyClick(&b.view(), Qt::Key_Return);
    EXPECT_EQ(b.commits.size(), 1u);
    // The decoration still marks the print at this point, so the view has to remember that this
    // mark has been answered.
    EXPECT_EQ(b.field(1), nullptr);
    EXPECT_NE(printOf(b.layer(1))->strip(), PhotoPrint::Strip::field);
    // The owner answering later (clearing, then marking again) opens it anew.
    b.markCaption(std::nullopt);
    b.markCaption(idFor(1));
    EXPECT_NE(b.field(1), nullptr);
}

TEST(FaceInput, TheFieldKeepsItsDraftWhenTheFaceIsMadeAgain)
{
    FaceBoard b({photo(1)});
    b.markCaption(idFor(1));
    QTest::keyClicks(&b.view(), QStringLiteral("a long caption that widens the tape"));
    // Measured with the text already typed, so the later comparison asks that the strip does not
    // shrink when the face is built again.
    const double narrow = printOf(b.layer(1))->stripSize().width();
    // Something else about the item changes while the caption is typed.
    Board moved = b.board;
    moved.items[0].rotationDegrees = 8;
    moved.items[0].payload.photo()->takenAt = Date::fromSeconds(1'700'000'000);
    // The caption in this board is still empty: the typed text lives only in the field and would
    // be lost if the field were filled from the item again.
    b.view().setBoard(moved);
    ASSERT_NE(b.field(1), nullptr);
    EXPECT_EQ(b.field(1)->text(), "a long caption that widens the tape");
    EXPECT_GE(printOf(b.layer(1))->stripSize().width(), narrow);
    EXPECT_GT(printOf(b.layer(1))->stripSize().width(), 150);
}

TEST(FaceInput, TheBlockCardsOwnMinutesAreTypedIntoItsFieldAndStarted)
{
    // For each case: the keys typed, what the field keeps of them, and the minutes that are
    // started.
    struct Case {
        QString typed;
        QString kept;
        int sent;
    };
    // The field takes digits only and at most three of them. The start then brings the number into
    // 1 to 180, so 0 starts 1 minute and 999 starts 180, while the field goes on showing what was
    // typed. An empty field starts 25, not the 40 it opened with.
    const std::vector<Case> cases = {
        {QStringLiteral("45"), QStringLiteral("45"), 45},
        {QStringLiteral("1a2"), QStringLiteral("12"), 12},
        {QStringLiteral("12345"), QStringLiteral("123"), 123},
        {QStringLiteral("0"), QStringLiteral("0"), 1},
        {QStringLiteral("999"), QStringLiteral("999"), 180},
        {QString(), QString(), 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        FaceBoard b({blockCard(2)});
        render(b.view()); // the card lays its buttons out when drawn
        auto *card = dynamic_cast<const BlockCardView *>(b.layer(2)->face()->drawing());
        ASSERT_NE(card, nullptr) << "the block card is held through a shared face";
        EXPECT_EQ(b.layer(2)->textField(), nullptr); // a quick pick is chosen: no field
        // Looks the title up anew on each call, so it uses the places from the card's latest
        // drawing.
        const auto button = [&](const QString &title) {
            for (const auto &each : card->buttons())
                if (each.title == title)
                    return each.rect.center();
            ADD_FAILURE() << "no button " << title.toStdString();
            return QPointF();
        };
        click(b.fixture.viewport(), b.at(2, button(QStringLiteral("your own"))));
        QLineEdit *field = b.field(2);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), "40");
        // The field's rectangle is in face points, like the buttons, so it goes through the same
        // mapping.
        click(b.fixture.viewport(), b.at(2, b.layer(2)->textField()->field().rect.center()));
        EXPECT_TRUE(b.view().hasTextFocus());
        // Removes the 40 by key first. In the empty case nothing is typed afterwards, and the old
        // value would otherwise remain.
        field->selectAll();
        QTest::keyClick(&b.view(), Qt::Key_Backspace);
        QTest::keyClicks(&b.view(), c.typed);
        EXPECT_EQ(field->text(), c.kept);
        // "start" is pressed before the card is drawn again.
        click(b.fixture.viewport(), b.at(2, button(QStringLiteral("start"))));
        ASSERT_EQ(b.started.size(), 1u);
        EXPECT_EQ(b.started[0], c.sent);
    }
}

TEST(FaceInput, HoveringTheStartCapsuleGrowsItAndAQuickPickClosesTheField)
{
    FaceBoard b({blockCard(2)});
    render(b.view());
    auto *card = dynamic_cast<const BlockCardView *>(b.layer(2)->face()->drawing());
    ASSERT_NE(card, nullptr);
    // Places are kept from the first drawing and used for the whole test. Asking for a title that
    // is not there yields the face's top-left corner.
    std::map<QString, QPointF> buttons;
    for (const auto &each : card->buttons())
        buttons[each.title] = each.rect.center();
    b.move(b.at(2, buttons["start"]));
    EXPECT_TRUE(card->isHovering());
    b.move(b.at(2, buttons["25"]));
    // The card counts as hovered over the start capsule only, not over its other buttons.
    EXPECT_FALSE(card->isHovering());
    click(b.fixture.viewport(), b.at(2, buttons["your own"]));
    ASSERT_NE(b.field(2), nullptr);
    click(b.fixture.viewport(), b.at(2, buttons["60"]));
    EXPECT_EQ(b.layer(2)->textField(), nullptr);
    click(b.fixture.viewport(), b.at(2, buttons["start"]));
    // The pick of 60 wins over the 40 that stood in the field when it was closed.
    EXPECT_EQ(b.started, std::vector<int>{60});
}

TEST(FaceInput, RendersACaptionBeingTypedAndAHoveredCard)
{
    BoardItem card = blockCard(2);
    card.center = {420, 330};
    BoardItem print = photo(1);
    print.rotationDegrees = 6;
    FaceBoard b({print, card});
    b.markCaption(idFor(1));
    QTest::keyClicks(&b.view(), QStringLiteral("sunday, the long way home"));
    render(b.view());
    auto *face = dynamic_cast<const BlockCardView *>(b.layer(2)->face()->drawing());
    ASSERT_NE(face, nullptr);
    QPointF start;
    for (const auto &each : face->buttons())
        if (each.title == QStringLiteral("start"))
            start = each.rect.center();
    b.move(b.at(2, start));
    // Also catches a missing start button, since the point would then still be the corner of the
    // face.
    ASSERT_TRUE(face->isHovering());
    // The hover chrome eases in: step the driver through it.
    for (int frame = 0; frame < 30; ++frame) {
        // Thirty frames of a sixtieth make half a second, taken in small steps as a running
        // display would.
        b.fixture.clock.advance(1.0 / 60);
        b.fixture.driver.advanceAll();
    }
    EXPECT_TRUE(b.layer(2)->showsDelete());
    const QImage image = render(b.view());
    saveRender(image, QStringLiteral("face-input-caption-and-hover"));
    // The typed text is drawn by the field, over the tape: dark ink inside the
    // field's box on screen.
    ItemTextField *field = b.layer(1)->textField();
    ASSERT_NE(field, nullptr);
    // The print is turned by 6 degrees, so its field maps to a slanted shape; this is the upright
    // box around it and takes in some of the surroundings. The box may also reach past the image,
    // which is why each point is checked before it is read.
    const QRect box = b.view().mapFromScene(field->mapToScene(field->boundingRect())).boundingRect();
    int dark = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 90)
                ++dark;
    EXPECT_GT(dark, 20);
    // A closer look at both, at twice the size.
    b.view().resize(1600, 1000);
    // Twice the view size brings the canvas scale from 0.5 to 1.
    saveRender(render(b.view()), QStringLiteral("face-input-caption-and-hover-2x"));
}

TEST(FaceInput, RendersOwnMinutesBeingTypedAndAPromptUnderThePointer)
{
    BoardItem card = blockCard(2);
    card.rotationDegrees = -5;
    FaceBoard b({photo(1), card});
    render(b.view());
    auto *face = dynamic_cast<const BlockCardView *>(b.layer(2)->face()->drawing());
    ASSERT_NE(face, nullptr);
    QPointF own;
    for (const auto &each : face->buttons())
        if (each.title == QStringLiteral("your own"))
            own = each.rect.center();
    click(b.fixture.viewport(), b.at(2, own));
    ASSERT_NE(b.field(2), nullptr);
    click(b.fixture.viewport(), b.at(2, b.layer(2)->textField()->field().rect.center()));
    // With everything selected, the first key replaces the 40 the field opened with.
    b.field(2)->selectAll();
    QTest::keyClicks(&b.view(), QStringLiteral("45"));
    // The pointer moves to the other item while the minutes field is still open; the last check
    // shows that neither this nor the resize changes its text.
    b.move(b.at(1, {100, 100}));
    for (int frame = 0; frame < 30; ++frame) {
        b.fixture.clock.advance(1.0 / 60);
        b.fixture.driver.advanceAll();
    }
    EXPECT_EQ(printOf(b.layer(1))->strip(), PhotoPrint::Strip::prompt);
    b.view().resize(1600, 1000);
    saveRender(render(b.view()), QStringLiteral("face-input-own-minutes-and-prompt"));
    EXPECT_EQ(b.field(2)->text(), "45");
}

TEST(FaceInput, AnItemTakenAwayWhileItsCaptionIsTypedLeavesQuietly)
{
    FaceBoard b({photo(1)});
    b.markCaption(idFor(1));
    ASSERT_NE(b.field(1), nullptr);
    QTest::keyClicks(&b.view(), QStringLiteral("half a"));
    // The item goes while the owner's mark still names it.
    b.view().setBoard(Board{});
    for (int frame = 0; frame < 30; ++frame) {
        b.fixture.clock.advance(1.0 / 60);
        // A removed layer stays until its leaving animation has run, so half a second is stepped
        // through before it is expected to be gone.
        b.fixture.driver.advanceAll();
    }
    QApplication::processEvents();
    EXPECT_EQ(b.layer(1), nullptr);
    EXPECT_FALSE(b.view().hasTextFocus());
    // The unfinished text is dropped, as there is no longer an item it could be stored on.
    EXPECT_TRUE(b.commits.empty());
}
