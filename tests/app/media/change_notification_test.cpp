// The notification about the other person's batch: its title and body for
// each kind of item, the picture it attaches, and what a desktop
// notification server on a private bus receives, escaped.
#include "app/media/change_notification.h"
#include "app/media/media_store.h"
#include "app/media/notification_poster.h"
#include "app/model/board_items.h"
#include "stub_notification_server.h"
#include "test_pictures.h"

#include "support/event_loop.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Seconds since 1970, fixed so that no item's date depends on the clock; the countdown adds 86400
// to it, one day.
constexpr double start = 1800000000;

// Builds a complete note by partner b first and then swaps the payload, so the other fields are
// filled the same way for each kind. The default id is made anew per call, so two items share an
// id only when a caller passes one.
BoardItem itemWith(Payload payload, QUuid id = QUuid::createUuid())
{
    BoardItem item = noteItem(Date{start}, std::nullopt, id, PartnerID::b);
    item.payload = std::move(payload);
    return item;
}

BoardItem noteSaying(const QString &text)
{
    return noteItem(Date{start}, std::nullopt, QUuid::createUuid(), PartnerID::b, text);
}

// With nullopt the doodle lies on the glass itself. An id is only stored here; whether it names
// something is decided by the board later given to summary().
BoardItem doodleOn(std::optional<QUuid> on)
{
    DoodlePayload doodle;
    doodle.width = 100;
    doodle.height = 80;
    doodle.on = on;
    return itemWith(doodle);
}

// Each photo gets its own random id, so a test can cache one photo and leave the others uncached.
// Zero gives a carousel without photos, and then photos[0] must not be read.
CarouselPayload carouselOf(int photos)
{
    CarouselPayload carousel;
    for (int i = 0; i < photos; ++i)
        carousel.photos.push_back({QUuid::createUuid(), std::nullopt, 1.0});
    return carousel;
}

// The media id is random and nothing is cached under it until a test calls writeCache with it.
PhotoPayload photoWith(const QString &caption)
{
    PhotoPayload photo;
    photo.mediaId = QUuid::createUuid();
    photo.caption = caption;
    return photo;
}

TEST(ChangeNotificationTest, TheFirstItemWritesTheBody)
{
    const BoardItem note = noteSaying("x");
    const BoardItem print = itemWith(photoWith({}));
    const BoardItem sticker = itemWith(StickerPayload{QUuid::createUuid(), 1});
    const BoardItem countdown = itemWith(CountdownPayload{Date{start + 86400}, QStringLiteral("trip")});
    // The doodle cases look up their targets on this board. A doodle whose id is not among these
    // four items reads the same as one on the glass.
    const Board live = boardWith({note, print, sticker, countdown}, Date{start});

    struct Case {
        const char *name;
        BoardItem first;
        QString body;
    };
    // Trimming applies to notes only: the caption " beach " keeps its spaces. Empty texts differ
    // too, since a blank note falls back to "a note" while a countdown without a label gives an
    // empty body. A carousel of one reads like a single photo; 0 and 4 both take the counted form.
    const Case cases[] = {
        {"note, trimmed", noteSaying(" \n  see you at 8\n\t "), "see you at 8"},
        {"empty note", noteSaying("  \n "), "a note"},
        {"photo without caption", print, "a photo"},
        {"photo caption as stored", itemWith(photoWith(" beach ")), " beach "},
        {"countdown label", countdown, "trip"},
        {"countdown without label", itemWith(CountdownPayload{Date{start}, QString()}), ""},
        {"record", itemWith(NowPlayingSlotPayload{}), "moved a record"},
        {"windows", itemWith(LocationPayload{}), "put up our windows"},
        {"clocks", itemWith(TimezonesPayload{}), "put up the clocks"},
        {"block card", itemWith(PomodoroPayload{}), "put up the block card"},
        {"sticker", sticker, "stuck a sticker on the window"},
        {"day page", itemWith(CalendarPayload{}), "put up the day page"},
        {"doodle on the glass", doodleOn(std::nullopt), "drew on the window"},
        {"doodle on a gone item", doodleOn(QUuid::createUuid()), "drew on the window"},
        {"doodle on a note", doodleOn(note.id), "drew on a note"},
        {"doodle on a photo", doodleOn(print.id), "drew on a photo"},
        {"doodle on a sticker", doodleOn(sticker.id), "drew on a sticker"},
        {"doodle on a countdown", doodleOn(countdown.id), "drew on the board"},
        {"carousel of one", itemWith(carouselOf(1)), "a photo"},
        {"carousel of four", itemWith(carouselOf(4)), "4 photos, a new one every hour"},
        {"empty carousel", itemWith(carouselOf(0)), "0 photos, a new one every hour"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A second item follows the tested one each time, so a body built from a later item or
        // from the number of items would show up as a mismatch.
        EXPECT_EQ(ChangeNotification::summary({c.first, note}, live), c.body);
    }
    // An empty batch has no first item to describe. Null and empty QStrings compare equal, so
    // either satisfies this.
    EXPECT_EQ(ChangeNotification::summary({}, live), QString());
}

TEST(ChangeNotificationTest, TitleCountsAndTheFirstCachedPictureIsAttached)
{
    QTemporaryDir dir;
    const AppPaths paths{dir.filePath("app")};
    const BoardItem carousel = itemWith(carouselOf(4));
    const QUuid firstPhoto = carousel.payload.carousel()->photos[0].mediaId;
    // Only the first of the four photos is cached. The bytes are a JPEG, which is why the path
    // expected below is the one for false, the .jpg name.
    ASSERT_TRUE(MediaStore::writeCache(paths, firstPhoto, jpegOf(8, 8)));
    const BoardItem note = noteSaying("hi");

    const auto one = ChangeNotification::about({note}, "Sam", Board{}, paths);
    // Comparing the whole struct also checks that a lone note attaches no picture.
    EXPECT_EQ(one, (ChangeNotification{"Sam pinned something up", "hi", std::nullopt}));

    // The body follows the note; the picture is the first item's that refers to media.
    const auto three =
        ChangeNotification::about({note, carousel, itemWith(photoWith({}))}, "your person", Board{}, paths);
    // The count is of items, not pictures: a note, a carousel of four and a photo make 3 things.
    EXPECT_EQ(three.title, "your person sent 3 things");
    EXPECT_EQ(three.body, "hi");
    EXPECT_EQ(three.imagePath, paths.media(firstPhoto, false));

    // The first picture not cached: nothing attached, later pictures are not tried.
    const BoardItem uncached = itemWith(photoWith({}));
    // The carousel's first photo is still cached from above, so moving on to the second item would
    // yield a path and fail here.
    EXPECT_FALSE(
        ChangeNotification::about({uncached, carousel}, "Sam", Board{}, paths).imagePath.has_value());
}

// Gives each test its own stub server, started before the body runs.
class NotificationServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so start() is not
        // tried on a machine that lacks the tools.
        if (!StubNotificationServer::available())
            GTEST_SKIP() << "no dbus-daemon or python3 here";
        ASSERT_TRUE(server.start());
    }

    StubNotificationServer server;
};

TEST_F(NotificationServerTest, TheServerReceivesEscapedTitleBodyAndPicture)
{
    QTemporaryDir dir;
    const AppPaths paths{dir.filePath("app")};
    const BoardItem print = itemWith(photoWith("<b>us</b> & the sea"));
    ASSERT_TRUE(MediaStore::writeCache(paths, print.payload.photo()->mediaId, jpegOf(8, 8)));
    const QUuid stickerId = QUuid::createUuid();
    const BoardItem sticker = itemWith(StickerPayload{stickerId, 1});
    // Written from PNG bytes, so the sticker is expected under the path for true, while the JPEG
    // print is expected under the one for false.
    ASSERT_TRUE(MediaStore::writeCache(paths, stickerId, transparentPng(8, 8)));
    // Posts go over the stub's own connection, where next() can read them back.
    const NotificationPoster poster(server.connection());

    struct Case {
        const char *name;
        std::vector<BoardItem> items;
        QString partner;
        QString title;
        QString body;
        std::optional<QString> image;
    };
    // Expected texts are as they arrive at the server. The partner's name is escaped like the
    // body, so "Lou <3" arrives as "Lou &lt;3", and the ampersand in the caption becomes "&amp;"
    // once, not twice.
    const Case cases[] = {
        {"a note",
         {noteSaying("  see <you> at 8 \n")},
         "Sam",
         "Sam pinned something up",
         "see &lt;you&gt; at 8",
         std::nullopt},
        {"a photo with markup in its caption",
         {print},
         "Lou <3",
         "Lou &lt;3 pinned something up",
         "&lt;b&gt;us&lt;/b&gt; &amp; the sea",
         paths.media(print.payload.photo()->mediaId, false)},
        {"three things led by a sticker",
         {sticker, print, noteSaying("x")},
         "your person",
         "your person sent 3 things",
         "stuck a sticker on the window",
         paths.media(stickerId, true)},
        {"the first picture not cached",
         {itemWith(StickerPayload{QUuid::createUuid(), 1}), print},
         "Sam",
         "Sam sent 2 things",
         "stuck a sticker on the window",
         std::nullopt},
        {"a doodle",
         {doodleOn(std::nullopt)},
         "Sam",
         "Sam pinned something up",
         "drew on the window",
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        poster.post(ChangeNotification::about(c.items, c.partner, Board{}, paths));
        // Each post is taken off the server before the next case posts, which keeps the cases from
        // reading each other's notifications.
        const QJsonObject got = server.next();
        EXPECT_EQ(got.value("app").toString(), "quillet");
        // In the desktop notification protocol 0 asks for a new notification instead of replacing
        // an earlier one.
        EXPECT_EQ(got.value("replaces").toInt(), 0);
        EXPECT_EQ(got.value("summary").toString(), c.title);
        EXPECT_EQ(got.value("body").toString(), c.body);
        const QJsonObject hints = got.value("hints").toObject();
        // Without a picture the hint has to be absent altogether; an empty path would fail the
        // contains() check.
        if (c.image)
            EXPECT_EQ(hints.value("image-path").toString(), *c.image);
        else
            EXPECT_FALSE(hints.contains("image-path"));
    }
}

} // namespace
