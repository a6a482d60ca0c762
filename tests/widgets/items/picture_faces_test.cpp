/*
 * Checks the faces that show pictures: the photo print with its caption strip, the carousel that
 * turns each hour, and the sticker. Sizes, date texts, strip placement and presses are tested as
 * plain values, while the render tests draw through renderFace and probe pixels. FakeImages stands
 * in for the picture store: a test fills its pictures by media id, an absent id leads to the
 * placeholder, and its list of calls shows the order in which the carousel forgets and loads.
 * Instants are passed in, so the hourly turn is tested without waiting.
 */
#include "face_render.h"

#include "core/support/time_zones.h"
#include "widgets/items/board_seed.h"
#include "widgets/items/photo_carousel.h"
#include "widgets/items/photo_print.h"
#include "widgets/items/sticker_view.h"

#include "support/task_runner.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillet;
using namespace quillet::test;

namespace {

// The two print ids seed the strip placement and, for the carousel, which photo falls in which
// hour. The media ids differ in their first eight digits, which is the part the expected call
// lists show.
const QUuid printId = QUuid::fromString(QStringLiteral("0b8f7a8e-51f6-4f0e-8a7b-6a3b6f2d9c10"));
const QUuid otherId = QUuid::fromString(QStringLiteral("93c2d4e1-7a1b-4c55-9f7e-2b1d0c3e4f5a"));
const QUuid mediaA = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
const QUuid mediaB = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));
const QUuid mediaC = QUuid::fromString(QStringLiteral("cccccccc-0000-4000-8000-000000000003"));

// Reads the fields in the machine's own time zone, because the faces write dates in the local
// calendar. Noon by default keeps the day clear of midnight.
Date localDate(int y, int m, int d, int hour = 12)
{
    return Date::fromSeconds(double(QDateTime(QDate(y, m, d), QTime(hour, 0)).toMSecsSinceEpoch()) / 1000);
}

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The two ends of the gradient drawn when a picture is absent, shared by the print and carousel
// tests.
const QColor placeholderTop(216, 210, 202), placeholderBottom(201, 194, 185);

} // namespace

TEST(PhotoPrint, SizesFollowTheAspectWithinLimits)
{
    EXPECT_EQ(PhotoPrint::printSize(std::nullopt), QSizeF(290, 362));
    // Aspects are held between 0.5 and 2, so an extreme value in a payload cannot make a sliver: 3
    // sizes like 2, and 0.2 like 0.5.
    EXPECT_EQ(PhotoPrint::printSize(3), PhotoPrint::printSize(2));
    EXPECT_EQ(PhotoPrint::printSize(0.2), PhotoPrint::printSize(0.5));
    // Stickers keep nearly the same area whatever their shape: 205 * 205 is 42025 and 290 * 145 is
    // 42050.
    EXPECT_EQ(StickerView::stickerSize(1), QSizeF(205, 205));
    EXPECT_EQ(StickerView::stickerSize(2), QSizeF(290, 145));
    // The corner radius is 0.22 of the shorter side: 0.22 * 205 = 45.1 and 0.22 * 145 = 31.9.
    EXPECT_NEAR(StickerView::placeholderRadius({205, 205}), 45.1, 1e-9);
    EXPECT_NEAR(StickerView::placeholderRadius({290, 145}), 31.9, 1e-9);
    EXPECT_EQ(PhotoCarousel::blankSize(), QSizeF(290, 362));
}

TEST(PhotoPrint, DateTextsInTheLocalCalendar)
{
    // The year is cut to two digits and keeps its leading zero, as in '09, while month and day are
    // written without padding.
    EXPECT_EQ(PhotoPrint::stamp(localDate(2024, 3, 7)), "'24 3 7");
    EXPECT_EQ(PhotoPrint::stamp(localDate(2009, 12, 25)), "'09 12 25");
    // A date no calendar holds (a peer may send any millisecond count) gives
    // no text, so nothing is drawn.
    EXPECT_EQ(PhotoPrint::stamp(Date::fromSeconds(9.2e15)), "");
    EXPECT_EQ(PhotoPrint::stamp(Date::fromSeconds(std::nan(""))), "");
    EXPECT_EQ(PhotoCarousel::writtenDate(Date::fromSeconds(-9.2e15)), "");
    // The month as the locale spells it, always lower case.
    const QString written = PhotoCarousel::writtenDate(localDate(2024, 3, 7));
    EXPECT_EQ(written, written.toLower());
    // The expected text is built from the system locale, so the test holds on any machine; the
    // fixed English wording is compared just where the locale is English or C.
    EXPECT_EQ(written, QLocale::system().toString(QDate(2024, 3, 7), "MMMM d, yyyy").toLower());
    if (QLocale::system().language() == QLocale::English || QLocale::system().language() == QLocale::C) {
        EXPECT_EQ(written, "march 7, 2024");
    }
}

TEST(PhotoPrint, CaptionStripFollowsStateAndSeed)
{
    PhotoPayload photo{mediaA, QString(), std::nullopt, 0.8};
    struct Case {
        const char *name;
        QString caption;
        // The flags stand, in order, for being in the editor, hovering and editing. An empty
        // caption shows its prompt when the first two are both set; a caption that is not empty
        // shows without any flag, even if it is all spaces.
        PhotoPrint::State state;
        PhotoPrint::Strip expected;
    };
    const std::vector<Case> cases = {
        {"empty, resting", "", {}, PhotoPrint::Strip::none},
        {"empty, hovering on the desktop", "", {false, true, false}, PhotoPrint::Strip::none},
        {"empty, hovering in the editor", "", {true, true, false}, PhotoPrint::Strip::prompt},
        {"caption of spaces shows", "   ", {}, PhotoPrint::Strip::caption},
        {"editing wins", "hello", {true, false, true}, PhotoPrint::Strip::field},
    };
    for (const Case &c : cases) {
        photo.caption = c.caption;
        EXPECT_EQ(PhotoPrint(photo, printId, nullptr, c.state).strip(), c.expected) << c.name;
    }

    // One line, never wider than 0.78 of the print.
    photo.caption = QStringLiteral("a very long caption that goes on and on past the edge of the print");
    const PhotoPrint longOne(photo, printId, nullptr);
    // The long caption reaches the limit of 0.78 * 290 = 226.2 units, while a short one gets a
    // strip that hugs its text.
    EXPECT_NEAR(longOne.stripSize().width(), 0.78 * 290, 1e-9);
    photo.caption = QStringLiteral("hi");
    const PhotoPrint shortOne(photo, printId, nullptr);
    EXPECT_LT(shortOne.stripSize().width(), 80);

    // Same id, same strip; tilt within ±3.5°, shifted 16 … 40 right, 13 below the bottom.
    const QTransform t = shortOne.stripTransform();
    EXPECT_EQ(t, PhotoPrint(photo, printId, nullptr).stripTransform());
    EXPECT_NE(t, PhotoPrint(photo, otherId, nullptr).stripTransform());
    // For a pure rotation the first matrix row holds the cosine and sine, so atan2 recovers the
    // tilt. Seed 68 gives the tilt and seed 69 the shift, so the two vary independently.
    const double angle = std::atan2(t.m12(), t.m11()) * 180 / M_PI;
    EXPECT_NEAR(angle, (2 * BoardSeed::unit(printId, 68) - 1) * 3.5, 1e-9);
    const QPointF centre =
        t.map(QPointF(shortOne.stripSize().width() / 2, shortOne.stripSize().height() / 2));
    // The strip turns about its own centre, which the tilt therefore leaves in place. Before the
    // tilt its left edge is at 16 + 24 * seed and its bottom at 362 + 13 = 375, and the centre
    // lies half a strip in from each.
    EXPECT_NEAR(centre.x(), 16 + 24 * BoardSeed::unit(printId, 69) + shortOne.stripSize().width() / 2, 1e-9);
    EXPECT_NEAR(centre.y(), 362 + 13 - shortOne.stripSize().height() / 2, 1e-9);
}

TEST(PhotoPrint, PressesOpenTheCaptionOnlyWhereTheyShould)
{
    PhotoPayload photo{mediaA, QString(), std::nullopt, 0.8};
    int begun = 0;
    const PhotoPrint::Callbacks callbacks{[&] { ++begun; }, {}};
    // The strip's place follows from the id and its size, so a probe in the prompt state finds a
    // point on it. The same point is then tried on the desktop face, which shows no strip there.
    const QPointF onStrip = [&] {
        const PhotoPrint probe(photo, printId, nullptr, {true, true, false});
        return probe.stripOutline().boundingRect().center();
    }();

    PhotoPrint prompt(photo, printId, nullptr, {true, true, false}, callbacks);
    // A press on the picture itself is not taken and returns false, which leaves it to whoever
    // handles presses around the print.
    EXPECT_FALSE(prompt.press({140, 100}, {}));
    EXPECT_TRUE(prompt.press(onStrip, {}));
    EXPECT_EQ(begun, 1);

    PhotoPrint desktop(photo, printId, nullptr, {false, true, false}, callbacks);
    EXPECT_FALSE(desktop.press(onStrip, {}));

    photo.caption = QStringLiteral("our kitchen");
    PhotoPrint captioned(photo, printId, nullptr, {true, false, false}, callbacks);
    // Once there is a caption, a single press on it is declined and a double press opens it, again
    // in the editor alone. The count stays at 2 at the end, so neither desktop face called back.
    EXPECT_FALSE(captioned.press(captioned.stripOutline().boundingRect().center(), {}));
    EXPECT_TRUE(captioned.doublePress(captioned.stripOutline().boundingRect().center()));
    EXPECT_EQ(begun, 2);
    PhotoPrint captionedDesktop(photo, printId, nullptr, {false, false, false}, callbacks);
    EXPECT_FALSE(captionedDesktop.doublePress(captionedDesktop.stripOutline().boundingRect().center()));
    EXPECT_EQ(begun, 2);
}

TEST(PhotoPrintRender, PictureCaptionAndStamp)
{
    FakeImages images;
    // Scaled to fill the height of 362, the 400 by 300 picture becomes about 483 wide, so some 96
    // units are lost on each side of the 290 wide print and the colour seam stays in the middle.
    images.pictures[mediaA] = twoTone({400, 300}, QColor(30, 90, 160), QColor(40, 140, 70));
    PhotoPayload photo{mediaA, QStringLiteral("sunday at the lake"), localDate(2024, 3, 7), 0.8};
    const PhotoPrint print(photo, printId, &images);
    const FaceRender render = renderFace(print, print.size(), {Date::fromSeconds(0)}, 30, 2);
    render.save(QStringLiteral("print-caption-stamp"));

    // Filled, not fitted: a 4:3 picture in a 0.8 print is cut at its sides,
    // so its two halves meet in the middle of the print.
    EXPECT_TRUE(near(render.at(60, 180), QColor(30, 90, 160), 25));
    EXPECT_TRUE(near(render.at(230, 180), QColor(40, 140, 70), 25));
    // The orange stamp sits in the lower right corner.
    const QImage corner =
        render.image.copy(QRect(int((290 - 90 + 30) * 2), int((362 - 35 + 30) * 2), 180, 70));
    // The crop covers 90 by 35 units, or 180 by 70 pixels at scale 2. Counting orange pixels
    // instead of probing one keeps the check independent of where the digits fall.
    EXPECT_GT(countPixels(corner,
                          [](QColor c) {
                              return c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 120;
                          }),
              40);
    // The tape hangs past the print's bottom edge at the left, with the
    // caption written on it in ink.
    const QRectF tape = print.stripOutline().boundingRect();
    EXPECT_GT(tape.bottom(), 370);
    EXPECT_LT(tape.left(), 45);
    // The print ends at 362, so what is seen at y = 370 comes from the tape.
    EXPECT_GT(render.at(tape.left() + 20, 370).alpha(), 100);
    // Moves the outline by the margin of 30 and doubles it for the scale, to crop the tape from
    // the image.
    const QRect tapePixels((tape.topLeft() + QPointF(30, 30)).toPoint() * 2, tape.size().toSize() * 2);
    EXPECT_GT(countPixels(render.image.copy(tapePixels),
                          [](QColor c) {
                              return c.alpha() > 200 && c.red() < 90 && c.green() < 90 && c.blue() < 90;
                          }),
              60);

    // Missing picture: the placeholder gradient, nothing else changes.
    images.pictures.clear();
    // Dropping the date removes the stamp, which would otherwise lie near the point probed in the
    // lower right corner.
    photo.takenAt.reset();
    const FaceRender placeholder = renderFace(PhotoPrint(photo, printId, &images), print.size(), {}, 30, 1);
    placeholder.save(QStringLiteral("print-placeholder"));
    EXPECT_TRUE(near(placeholder.at(150, 3), placeholderTop, 8));
    EXPECT_TRUE(near(placeholder.at(250, 350), placeholderBottom, 12));
}

TEST(PhotoCarousel, PhotoOfTheHourAndItsNeighbour)
{
    CarouselPayload carousel;
    carousel.photos = {{mediaA, std::nullopt, 0.8}, {mediaB, std::nullopt, 1.5}, {mediaC, std::nullopt, 1}};
    const PhotoCarousel face(carousel, printId, nullptr);
    // A whole number of hours since the epoch, so the instant lies exactly on a turn.
    const Date hour = Date::fromSeconds(3600.0 * 480000);
    // Exactly on the hour belongs to the new hour.
    EXPECT_EQ(face.photo(hour), carousel.showing(hour, printId));
    EXPECT_EQ(face.photo(hour.addingSeconds(-0.001)), carousel.showing(hour.addingSeconds(-3600), printId));
    // Just before a turn the next photo must already be the one the new hour will show; otherwise
    // the wrong picture would be loaded ahead.
    EXPECT_EQ(face.nextPhoto(hour.addingSeconds(-0.001)), face.photo(hour));
    EXPECT_EQ(face.nextPhoto(hour.addingSeconds(1800)), face.photo(hour.addingSeconds(3600)));
    EXPECT_FALSE(PhotoCarousel(CarouselPayload{}, printId, nullptr).photo(hour));
}

TEST(PhotoCarousel, KeepForgetsTheRestThenLoadsShownThenNext)
{
    CarouselPayload carousel;
    carousel.photos = {{mediaA, std::nullopt, 0.8}, {mediaB, std::nullopt, 1.5}, {mediaC, std::nullopt, 1}};
    // Find an hour where the shown and next photos differ from the first listed.
    Date clock = Date::fromSeconds(3600.0 * 480000 + 10);
    const PhotoCarousel face(carousel, printId, nullptr);
    const auto label = [](const QUuid &id) {
        return id.toString(QUuid::WithoutBraces).left(8).toStdString();
    };
    for (int i = 0; i < 6; ++i) {
        // A new fake for each hour, so the calls compared belong to one run of keep.
        FakeImages images;
        runTask([&](CancellationToken) -> QCoro::Task<> {
            co_await PhotoCarousel::keep(images, carousel, printId, clock);
        });
        const auto shown = *face.photo(clock), next = *face.nextPhoto(clock);
        // The order is part of the contract: photos that are neither shown nor next are forgotten
        // first, in payload order, and then the shown one is loaded before the next.
        std::vector<std::string> expected;
        for (const auto &photo : carousel.photos)
            if (photo.mediaId != shown.mediaId && photo.mediaId != next.mediaId)
                expected.push_back("forget " + label(photo.mediaId));
        expected.push_back("load " + label(shown.mediaId));
        expected.push_back("load " + label(next.mediaId));
        EXPECT_EQ(images.calls, expected) << i;
        clock = clock.addingSeconds(3600);
    }

    // One photo: nothing to forget, the same picture asked twice. None: nothing.
    FakeImages single;
    CarouselPayload one;
    one.photos = {{mediaA, std::nullopt, std::nullopt}};
    runTask([&](CancellationToken) -> QCoro::Task<> {
        co_await PhotoCarousel::keep(single, one, printId, clock);
    });
    EXPECT_EQ(single.calls, (std::vector<std::string>{"load aaaaaaaa", "load aaaaaaaa"}));
    FakeImages empty;
    runTask([&](CancellationToken) -> QCoro::Task<> {
        co_await PhotoCarousel::keep(empty, CarouselPayload{}, printId, clock);
    });
    EXPECT_TRUE(empty.calls.empty());
}

TEST(PhotoCarouselRender, TwoHoursCrossFadeAndTheBlank)
{
    FakeImages images;
    // Both halves have one colour, so the pixel probed does not depend on how the picture is
    // cropped.
    images.pictures[mediaA] = twoTone({300, 300}, QColor(200, 60, 60), QColor(200, 60, 60));
    images.pictures[mediaB] = twoTone({300, 300}, QColor(60, 60, 200), QColor(60, 60, 200));
    CarouselPayload carousel;
    carousel.photos = {{mediaA, localDate(2024, 3, 7), 0.8}, {mediaB, std::nullopt, 0.8}};
    const PhotoCarousel face(carousel, printId, &images);
    const QSizeF size(290, 362);

    Date hour = Date::fromSeconds(3600.0 * 480000);
    // The id decides which photo comes first. If this hour shows B, the test starts an hour later,
    // so that the dated photo A is the first face and B the second.
    if (face.photo(hour)->mediaId != mediaA)
        hour = hour.addingSeconds(3600);
    const FaceRender first = renderFace(face, size, {hour.addingSeconds(1800)}, 10, 1);
    const FaceRender second = renderFace(face, size, {hour.addingSeconds(3600 + 1800)}, 10, 1);
    // 0.7 seconds is halfway through the 1.4 second turn. An even mix of 200 and 60 is 130, and
    // the band from 90 to 170 below allows for easing.
    const FaceRender turning = renderFace(face, size, {hour.addingSeconds(3600 + 0.7)}, 10, 1);
    first.save(QStringLiteral("carousel-hour-1"));
    second.save(QStringLiteral("carousel-hour-2"));
    turning.save(QStringLiteral("carousel-turning"));
    EXPECT_TRUE(near(first.at(145, 250), QColor(200, 60, 60), 6));
    EXPECT_TRUE(near(second.at(145, 250), QColor(60, 60, 200), 6));
    const QColor mid = turning.at(145, 250);
    EXPECT_TRUE(mid.red() > 90 && mid.red() < 170 && mid.blue() > 90 && mid.blue() < 170)
        << mid.name().toStdString();
    // The written date at the top left of the dated photo only.
    const auto white = [](QColor c) { return c.red() > 235 && c.green() > 235 && c.blue() > 235; };
    // The crop starts 18 across and 15 down, plus the margin of 10. No channel of either photo is
    // above 200, so pixels over 235 in all three must be lettering.
    EXPECT_GT(countPixels(first.image.copy(QRect(10 + 18, 10 + 15, 120, 22)), white), 30);
    EXPECT_EQ(countPixels(second.image.copy(QRect(10 + 18, 10 + 15, 120, 22)), white), 0);

    // The turn runs 1.4 s after the hour, then the next change is the next hour.
    EXPECT_TRUE(face.nextChange({hour.addingSeconds(3600 + 0.7)}) < hour.addingSeconds(3601));
    // Two seconds after the hour the turn is over, so the face can rest until the next whole hour.
    EXPECT_EQ(face.nextChange({hour.addingSeconds(3600 + 2)}), hour.addingSeconds(7200));
    EXPECT_EQ(face.turn({hour.addingSeconds(3600 + 0.7), 1, false, true}).progress, 1); // reduced motion

    const FaceRender blank =
        renderFace(PhotoCarousel(CarouselPayload{}, printId, &images), size, {hour}, 0, 1);
    blank.save(QStringLiteral("carousel-blank"));
    EXPECT_TRUE(near(blank.at(145, 1), placeholderTop, 6));
    EXPECT_TRUE(near(blank.at(145, 360), placeholderBottom, 6));
}

TEST(StickerRender, SheenOnOpaquePixelsAndThePlaceholder)
{
    // A round subject on a transparent ground, wider than the sticker box.
    QImage cut(400, 200, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until filled, and the transparent ground is what the
    // test relies on.
    cut.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is handed to the fake store.
        QPainter p(&cut);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(120, 100, 90));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(100, 0, 200, 200));
    }
    FakeImages images;
    images.pictures[mediaA] = cut;
    // The payload says aspect 1 while the picture is 2 to 1, so the box is square and the picture
    // must be fitted inside it.
    const StickerView sticker(StickerPayload{mediaA, 1}, &images);
    const FaceRender render = renderFace(sticker, sticker.size(), {}, 10, 2);
    render.save(QStringLiteral("sticker-sheen"));
    // Fitted whole: 400 × 200 into 205 × 205 is 205 × 102.5, centred.
    EXPECT_EQ(render.at(102, 40).alpha(), 0);
    EXPECT_EQ(render.at(20, 102).alpha(), 0); // transparent ground stays clear
    EXPECT_EQ(render.at(102, 102).alpha(), 255);
    // The sheen brightens the subject along the diagonal, never its ground.
    const QColor plain = render.at(62, 78), lit = render.at(100, 95);
    // Both points lie inside the circle, which spans about 51 to 154 in each direction and has one
    // flat colour, so a difference in brightness can come from the sheen alone.
    EXPECT_GT(lit.red() + lit.green() + lit.blue(), plain.red() + plain.green() + plain.blue())
        << plain.name().toStdString() << " " << lit.name().toStdString();

    const StickerView missing(StickerPayload{mediaB, 2}, &images);
    // The placeholder is translucent, so it is drawn over black to give a known result: 0.62 * 255
    // is about 158. At (1, 1) the 31.9 corner radius leaves the black showing.
    const FaceRender card = renderFace(missing, missing.size(), {}, 0, 1, Qt::black);
    card.save(QStringLiteral("sticker-placeholder"));
    EXPECT_TRUE(near(card.at(145, 72), QColor(158, 158, 158), 3)); // white at 0.62 over black
    EXPECT_TRUE(near(card.at(1, 1), Qt::black, 3));                // the rounded corner
}
