/*
 * Checks the path of a new picture: picked from a file, accepted if its bytes can be read, then
 * offered as a print or as a sticker cut out of it. The panel makes the print preview and runs the
 * cut side by side, and each option opens up when its own result arrives. Cuts, slow previews and
 * the time-out wait on a virtual clock, while other work needs the real event loop, so tests
 * alternate between runUntil() and advance(). Choices and cancels are collected in calls, in
 * order.
 */
#include "app/composers/photo_picker.h"
#include "app/composers/picture_choice.h"

#include "core/support/manual_sleeper.h"
#include "support/event_loop.h"
#include "support/render_folder.h"
#include "widgets/items/note_ink_picture_faces.h"
#include "widgets/items/photo_print.h"
#include "widgets/support/board_image_store.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

QByteArray photoBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(120, 170, 210));
    // The painter is a temporary that ends with this statement, so the image is no longer being
    // painted when it is saved. For 400 × 300 the red block is 200 × 150, starting at (100, 75).
    QPainter(&image).fillRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2,
                              QColor(210, 60, 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PictureChoiceTest : public ::testing::Test {
protected:
    // By default the cut takes one second of virtual time and then succeeds
    // (or fails), and the print preview is the real one.
    std::unique_ptr<PictureChoice> panel(bool cutFails = false, PictureChoice::Cutter cutter = {},
                                         PictureChoice::Previewer previewer = PictureChoice::jpegPreview)
    {
        auto picture = PendingPicture::make(photoBytes({400, 300}), QPointF(800, 500));
        // An ASSERT cannot be used here, because it returns without a value and this function
        // returns a pointer.
        EXPECT_TRUE(picture.has_value());
        if (!cutter)
            cutter = [sleeper = sleeper, cutFails](QByteArray) -> QCoro::Task<StickerCutter::Sticker> {
                co_await sleeper->sleep(1);
                if (cutFails)
                    throw StickerCutter::Error(StickerCutter::Failure::noSubject);
                // 600 × 400 gives the aspect 1.5 that the tests expect in the text "sticker 1.5".
                QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
                image.fill(QColor(210, 60, 60));
                co_return StickerCutter::Sticker{image, QByteArray("png")};
            };
        auto choice = std::make_unique<PictureChoice>(
            *picture,
            PictureChoice::Handlers{[this] { calls << QStringLiteral("print"); },
                                    [this](const StickerCutter::Sticker &sticker) {
                                        calls << QStringLiteral("sticker %1").arg(sticker.aspect());
                                    },
                                    [this] { calls << QStringLiteral("cancel"); }},
            &images, nullptr, cutter, previewer, sleeper);
        choice->resize(900, 640);
        return choice;
    }

    // Shared and not a plain member, because the cutters and previewers capture copies of the
    // pointer and so keep the clock alive for as long as they exist.
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
    BoardImageStore images;
    QStringList calls;
};

} // namespace

TEST_F(PictureChoiceTest, PrintFirstThenTheStickerOnceCut)
{
    auto choice = panel();
    EXPECT_EQ(choice->cut(), PictureChoice::Cut::cutting);
    EXPECT_FALSE(choice->isEnabled(PictureChoice::Option::print));
    ASSERT_TRUE(test::runUntil([&] { return choice->printAspect().has_value(); }));
    EXPECT_DOUBLE_EQ(*choice->printAspect(), 400.0 / 300.0);
    EXPECT_TRUE(images.imageForMedia(choice->printPreview()).has_value());
    EXPECT_EQ(choice->detail(PictureChoice::Option::sticker),
              QStringLiteral("lifting it out of the picture"));

    // A disabled option still records the hover; choosing it does nothing.
    choice->hover(PictureChoice::Option::sticker, true);
    EXPECT_EQ(choice->hovered(), PictureChoice::Option::sticker);
    choice->choose(PictureChoice::Option::sticker);
    EXPECT_TRUE(calls.isEmpty());
    QDir().mkpath(QStringLiteral("renders"));
    choice->grab().save(QStringLiteral("renders/picture_choice_cutting.png"));

    // The cut and its time-out wait on the virtual clock.
    ASSERT_TRUE(test::runUntil([&] { return sleeper->pendingSleepCount() == 2; }));
    // Both sleeps must be registered before this. A sleep begun after the clock has moved would
    // count its second from the new time and still be waiting.
    sleeper->advance(1);
    ASSERT_TRUE(test::runUntil([&] { return choice->cut() == PictureChoice::Cut::ready; }));
    EXPECT_EQ(choice->detail(PictureChoice::Option::sticker), QStringLiteral("just the subject, die-cut"));
    EXPECT_TRUE(images.imageForMedia(choice->stickerPreview()).has_value());
    choice->grab().save(QStringLiteral("renders/picture_choice_ready.png"));
    choice->choose(PictureChoice::Option::sticker);
    // A choice does not lock the panel: the second one is reported as well, and closing the screen
    // is left to the host.
    choice->choose(PictureChoice::Option::print);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("sticker 1.5"), QStringLiteral("print")}));

    // Leaving the screen forgets both previews.
    const QUuid print = choice->printPreview(), sticker = choice->stickerPreview();
    // The ids were copied out first, since the panel that holds them is destroyed here while the
    // image store lives on.
    choice.reset();
    EXPECT_FALSE(images.imageForMedia(print).has_value());
    EXPECT_FALSE(images.imageForMedia(sticker).has_value());
}

// The print preview is the placed print's own face: no frame of its own
// round the picture (a placed print has none), the photo to its edges.
TEST_F(PictureChoiceTest, ThePrintPreviewLooksLikeThePlacedPrint)
{
    auto choice = panel();
    ASSERT_TRUE(test::runUntil([&] { return choice->printAspect().has_value(); }));
    const QImage render = choice->grab().toImage();
    render.save(test::renderFolder(QStringLiteral("composers-renders")) +
                QStringLiteral("/picture_choice_print.png"));

    // The same print as the board draws it, at the preview's scale.
    StoreMediaImages reader(images);
    const PhotoPrint placed(choice->printPayload(), QUuid::createUuid(), &reader);
    const QSizeF size = placed.size();
    // The smaller ratio wins, so the print keeps its shape and its longer side becomes 194.
    const double fit = std::min(194 / size.height(), 194 / size.width());
    QImage face((size * fit).toSize(), QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    {
        QPainter painter(&face);
        painter.scale(fit, fit);
        placed.paint(painter, size, {});
    }
    face.save(test::renderFolder(QStringLiteral("composers-renders")) +
              QStringLiteral("/placed_print_face.png"));

    // Points just inside the print's corners and at its middle, on both.
    const QPointF centre =
        choice->optionRect(PictureChoice::Option::print).topLeft() + QPointF(12 + 105, 12 + 105);
    // The print's rectangle in the grabbed panel, centred 12 + 105 = 117 in from the option's top
    // left corner both ways. Taking points as fractions of each rectangle lets the two pictures be
    // compared although their origins differ.
    const QRectF shown(centre - QPointF(size.width() * fit / 2, size.height() * fit / 2), size * fit);
    for (const QPointF inside :
         {QPointF(0.04, 0.06), QPointF(0.96, 0.94), QPointF(0.5, 0.5), QPointF(0.06, 0.95)}) {
        SCOPED_TRACE(QStringLiteral("at %1, %2").arg(inside.x()).arg(inside.y()).toStdString());
        const QColor preview = render.pixelColor(
            (shown.topLeft() + QPointF(inside.x() * shown.width(), inside.y() * shown.height())).toPoint());
        const QColor board =
            face.pixelColor(QPointF(inside.x() * face.width(), inside.y() * face.height()).toPoint());
        // A channel may differ by up to 14 of 255, which allows for small differences between the
        // two drawings. The photo's blue field and red block are 90, 110 and 150 apart in red,
        // green and blue, so mistaking one for the other would still fail.
        EXPECT_NEAR(preview.red(), board.red(), 14)
            << preview.name().toStdString() << " vs " << board.name().toStdString();
        EXPECT_NEAR(preview.green(), board.green(), 14);
        EXPECT_NEAR(preview.blue(), board.blue(), 14);
    }
}

TEST_F(PictureChoiceTest, AFailedCutLeavesOnlyThePrint)
{
    auto choice = panel(true);
    ASSERT_TRUE(test::runUntil([&] { return choice->printAspect().has_value(); }));
    ASSERT_TRUE(test::runUntil([&] { return sleeper->pendingSleepCount() == 2; }));
    // The cutter throws noSubject when its second is up. The panel has to turn that into the state
    // nothing and keep the print on offer.
    sleeper->advance(1);
    ASSERT_TRUE(test::runUntil([&] { return choice->cut() == PictureChoice::Cut::nothing; }));
    EXPECT_FALSE(choice->isEnabled(PictureChoice::Option::sticker));
    EXPECT_EQ(choice->detail(PictureChoice::Option::sticker), QStringLiteral("this one goes up as a print"));
    choice->grab().save(QStringLiteral("renders/picture_choice_nothing.png"));
}

// A cut that never answers (a machine too busy to finish it) must not leave
// "cutting it out…" up for good: after the time-out only the print remains.
TEST_F(PictureChoiceTest, ACutThatOutlastsTheTimeOutLeavesOnlyThePrint)
{
    auto choice = panel(false, [sleeper = sleeper](QByteArray) -> QCoro::Task<StickerCutter::Sticker> {
        co_await sleeper->sleep(3600);
        co_return StickerCutter::Sticker{};
    });
    ASSERT_TRUE(test::runUntil([&] { return choice->printAspect().has_value(); }));
    ASSERT_TRUE(test::runUntil([&] { return sleeper->pendingSleepCount() == 2; }));
    // The cut sleeps for 3600 seconds, so the time-out is the sleep that should fall due first.
    // Stopping half a second short shows that it does not fire early, and the next half second
    // brings it due exactly.
    sleeper->advance(PictureChoice::cutTimeout - 0.5);
    EXPECT_EQ(sleeper->pendingSleepCount(), 2) << "nothing fell due before the time-out";
    EXPECT_EQ(choice->cut(), PictureChoice::Cut::cutting);
    sleeper->advance(0.5);
    ASSERT_TRUE(test::runUntil([&] { return choice->cut() == PictureChoice::Cut::nothing; }));
    EXPECT_EQ(choice->detail(PictureChoice::Option::sticker), QStringLiteral("this one goes up as a print"));
    choice->choose(PictureChoice::Option::sticker);
    choice->choose(PictureChoice::Option::print);
    EXPECT_EQ(calls, QStringList{QStringLiteral("print")});
}

// The cut does not wait for the print preview: a preview that is slow, or
// never comes, holds up neither the sticker nor its time-out.
TEST_F(PictureChoiceTest, TheCutRunsWhileThePreviewIsMade)
{
    // Stands for a preview that does not arrive within the test, so the print option never gets
    // what it needs to be enabled.
    const auto previewNever = [sleeper = sleeper](QByteArray) -> QCoro::Task<std::optional<QByteArray>> {
        co_await sleeper->sleep(3600);
        co_return std::nullopt;
    };
    auto choice = panel(false, {}, previewNever);
    // The preview, the cut and its time-out wait on the virtual clock.
    ASSERT_TRUE(test::runUntil([&] { return sleeper->pendingSleepCount() == 3; }));
    // One second completes the cut alone; the preview still has 3599 seconds to go. The sticker
    // can be chosen while the print stays disabled, so neither option waits for the other.
    sleeper->advance(1);
    ASSERT_TRUE(test::runUntil([&] { return choice->cut() == PictureChoice::Cut::ready; }));
    EXPECT_FALSE(choice->isEnabled(PictureChoice::Option::print));
    choice->choose(PictureChoice::Option::sticker);
    EXPECT_EQ(calls, QStringList{QStringLiteral("sticker 1.5")});
}

TEST_F(PictureChoiceTest, HoverAndTheThreeWaysToCancel)
{
    auto choice = panel();
    // The print's exit reported after the sticker's entry keeps the sticker.
    choice->hover(PictureChoice::Option::print, true);
    choice->hover(PictureChoice::Option::sticker, true);
    // A leave may clear the hover only if it names the option now hovered; otherwise moving from
    // one option to its neighbour could end with nothing hovered.
    choice->hover(PictureChoice::Option::print, false);
    EXPECT_EQ(choice->hovered(), PictureChoice::Option::sticker);

    choice->show();
    QTest::keyClick(choice.get(), Qt::Key_Escape);
    QTest::mouseClick(choice.get(), Qt::LeftButton, {}, choice->notNowRect().center().toPoint());
    QTest::mouseClick(choice.get(), Qt::LeftButton, {}, QPoint(5, 5));
    // This point is inside the panel but on neither option, so it must do nothing: four inputs,
    // three cancels.
    QTest::mouseClick(choice.get(), Qt::LeftButton, {},
                      choice->panelRect().topLeft().toPoint() + QPoint(40, 10));
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("cancel"), QStringLiteral("cancel"), QStringLiteral("cancel")}));
}

TEST(PendingPicture, OnlyReadablePictures)
{
    const auto readable = PendingPicture::make(photoBytes({20, 10}), QPointF(3, 4));
    ASSERT_TRUE(readable.has_value());
    EXPECT_FALSE(readable->id.isNull());
    EXPECT_EQ(readable->centre, QPointF(3, 4));
    // Bytes that are not a picture and no bytes at all both give nullopt, so a PendingPicture that
    // exists holds a picture that could be read.
    EXPECT_FALSE(PendingPicture::make(QByteArrayLiteral("hello"), {}).has_value());
    EXPECT_FALSE(PendingPicture::make({}, {}).has_value());
}

TEST(PhotoPicker, AnswersOnceWithTheBytesOrNothing)
{
    QTemporaryDir folder;
    const QString photo = folder.filePath(QStringLiteral("photo.png"));
    QImage(6, 4, QImage::Format_RGB32).save(photo);
    const QString text = folder.filePath(QStringLiteral("text.png"));
    QFile file(text);
    file.open(QIODevice::WriteOnly);
    // The name ends in .png but the content is text, so the picker has to judge by the bytes and
    // not by the extension.
    file.write("not a picture");
    file.close();

    const struct {
        std::optional<QString> file;
        bool hasData;
    } cases[] = {{photo, true}, {text, false}, {std::nullopt, false}};
    for (const auto &each : cases) {
        std::vector<std::optional<QByteArray>> answers;
        PhotoPicker picker([&](std::optional<QByteArray> data) { answers.push_back(std::move(data)); });
        picker.finishPicking(each.file);
        // The second answer is a good photo in each case, so if it could replace the first, the
        // text file and the empty pick would wrongly end up with data.
        picker.finishPicking(photo);  // a second answer is ignored
        EXPECT_TRUE(answers.empty()); // never during the picker's own call
        ASSERT_TRUE(test::runUntil([&] { return !answers.empty(); }));
        // Waiting on after the first answer is what would catch a late second one; the count alone
        // could be read too early.
        test::runToSeeNothingMoreComes(20);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].has_value(), each.hasData);
    }
}
