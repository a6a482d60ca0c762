/*
 * Checks a single BoardItem: how it is written to JSON and read back, how its size, frame and
 * expiry follow from its payload, and when two items are equal. Items are either built directly
 * with itemWith or read from text that itemJson assembles. Reading goes through Wire::parse and
 * then BoardItem::fromJson, which reports a bad key by throwing a WireDecodingError with the path
 * to it.
 */
#include "core/model/board_item.h"
#include "core/model/wire.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

const QUuid itemId = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid mediaId = QUuid::fromString(QStringLiteral("a3bb189e-8bf9-3888-9912-ace4e6543002"));

// The values are positional, so they must follow the field order of BoardItem: id, center,
// rotation, scale, z, author, the two dates and the payload.
BoardItem itemWith(Payload payload, double scale = 1, QPointF center = {100, 100})
{
    return BoardItem{itemId, center, 0, scale, 0, PartnerID::a, Date{0}, Date{0}, std::move(payload)};
}

NotePayload note(std::optional<Date> expiresAt = std::nullopt)
{
    return NotePayload{PMNode::emptyDoc(), "blush", "pin1", expiresAt};
}

// The payload and extra arguments are pasted in as raw text, so each must begin with its own
// comma. Because extra comes last, it can repeat a key already given, such as z, to override the
// good value. The id is in capitals so that a test can see it written back in lowercase.
QByteArray itemJson(const char *kind, const char *payload, const char *extra = "")
{
    return QByteArray(
               R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","center":{"x":1,"y":2},"rotationDegrees":0,)") +
           R"("z":1,"author":"a","createdAt":0,"updatedAt":0,"kind":")" + kind + "\"" + payload + extra + "}";
}

BoardItem readItem(const QByteArray &json)
{
    return BoardItem::fromJson(Wire::parse(json));
}

} // namespace

TEST(BoardItem, ScaleIsWrittenOnlyWhenNotExactlyOne)
{
    // The comparison with 1 is exact: 1.0000001 must be written, or the round trip below would
    // lose it.
    const struct {
        double scale;
        bool written;
    } cases[] = {{1, false}, {1.0000001, true}, {0.5, true}, {2, true}};
    for (const auto &c : cases) {
        const BoardItem item = itemWith(note(), c.scale);
        EXPECT_EQ(item.toJson().contains(QLatin1StringView("scale")), c.written) << c.scale;
        EXPECT_EQ(BoardItem::fromJson(Wire::parse(Wire::encode(item))), item);
    }
    // A missing scale and a null one both read as 1, which is what makes leaving it out on writing
    // lossless.
    for (const char *scale : {"", R"(,"scale":null)"})
        EXPECT_EQ(
            readItem(itemJson("note", R"(,"payload":{"pm":{"type":"doc"},"paper":"p","pin":"q"})", scale))
                .scale,
            1);
}

TEST(BoardItem, Sizes)
{
    const QUuid oddSeed = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    // The two photos differ in aspect so that their sizes tell them apart: 2.0 gives 458 by 229,
    // and a missing aspect gives 290 by 362.
    const CarouselPayload twoPhotos{{{mediaId, std::nullopt, 2.0}, {oddSeed, std::nullopt, std::nullopt}}};
    const struct {
        Payload payload;
        double width, height;
    } cases[] = {
        {note(), 280, 280},
        {PhotoPayload{mediaId, "", std::nullopt, std::nullopt}, 290, 362},
        {PhotoPayload{mediaId, "", std::nullopt, 1.0}, 324, 324},
        {StickerPayload{mediaId, 1}, 205, 205},
        {CountdownPayload{}, 300, 88},
        {NowPlayingSlotPayload{}, 220, 220},
        {LocationPayload{}, 300, 300},
        {TimezonesPayload{}, 380, 180},
        {CalendarPayload{}, 236, 216},
        {PomodoroPayload{}, 236, 150},
        {DoodlePayload{150.5, 90, {}, std::nullopt}, 150.5, 90},
        {CarouselPayload{}, 290, 362},
        {CarouselPayload{{{mediaId, std::nullopt, 2.0}}}, 458, 229},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(toString(c.payload.kind()).toStdString());
        // The size takes a date because a carousel changes photo with time; the carousels in this
        // table hold at most one photo, so the date does not matter here.
        const QSizeF size = itemWith(c.payload).size(Date{0});
        EXPECT_EQ(size.width(), c.width);
        EXPECT_EQ(size.height(), c.height);
    }
    // A carousel's size follows the photo of the hour.
    const BoardItem carousel = itemWith(twoPhotos);
    // The item's id decides which photo comes first, so the test asks for the index instead of
    // assuming 0. The dates 10 and 3610 are an hour apart in seconds, so the second size must
    // belong to the other photo.
    const qsizetype first = CarouselPayload::index(0, 2, itemId);
    const QSizeF hour0 = carousel.size(Date{10});
    const QSizeF hour1 = carousel.size(Date{3610});
    EXPECT_EQ(hour0, first == 0 ? QSizeF(458, 229) : QSizeF(290, 362));
    EXPECT_EQ(hour1, first == 0 ? QSizeF(290, 362) : QSizeF(458, 229));
}

TEST(BoardItem, FrameIsTheUnturnedScaledFootprint)
{
    for (const double rotation : {0.0, 15.0, -7.5}) {
        BoardItem item = itemWith(note(), 2);
        item.rotationDegrees = rotation;
        // The center stays put while the size doubles: 280 times 2 is 560, and 100 minus half of
        // that is -180. Rotation leaves the frame alone.
        EXPECT_EQ(item.frame(Date{1700000000}), QRectF(-180, -180, 560, 560));
        EXPECT_EQ(item.scaledSize(Date{1700000000}), QSizeF(560, 560));
    }
}

TEST(BoardItem, ExpiryAndTarget)
{
    const Date t{1000};
    EXPECT_FALSE(itemWith(note()).hasExpired(t));
    EXPECT_EQ(itemWith(note()).expiresAt(), std::nullopt);
    // A note counts as expired from the exact moment of its expiry, and not a millisecond earlier.
    EXPECT_TRUE(itemWith(note(t)).hasExpired(t));
    EXPECT_TRUE(itemWith(note(t)).hasExpired(t.addingSeconds(1)));
    EXPECT_FALSE(itemWith(note(t)).hasExpired(t.addingSeconds(-0.001)));
    // A countdown's date is its target, not an expiry, so the item stays after reaching it.
    EXPECT_FALSE(itemWith(CountdownPayload{t, "x"}).hasExpired(t));
    EXPECT_EQ(itemWith(DoodlePayload{1, 1, {}, mediaId}).drawnOn(), mediaId);
    EXPECT_EQ(itemWith(DoodlePayload{1, 1, {}, std::nullopt}).drawnOn(), std::nullopt);
    EXPECT_EQ(itemWith(note()).drawnOn(), std::nullopt);
}

TEST(BoardItem, ReadingWritesBackLowercaseAndCalendarsNeedNoPayload)
{
    // A calendar is read without any payload key, yet is written with an empty object, and that
    // form reads back as an equal item.
    const BoardItem calendar = readItem(itemJson("calendar", ""));
    EXPECT_EQ(calendar.kind(), ItemKind::calendar);
    const QByteArray written = Wire::encode(calendar);
    EXPECT_TRUE(written.contains(R"("payload":{})"));
    EXPECT_TRUE(written.contains(R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e")"));
    EXPECT_EQ(readItem(written), calendar);
}

TEST(BoardItem, TheFirstBadKeyInReadingOrderIsReported)
{
    // Each row may hold several faults, and the path shows which was met first. The second row has
    // a bad kind and a fractional z, but the missing center is reported. Nested keys are joined
    // with a dot, as in center.y. The last two rows repeat a key, and the error shows that the
    // later value is the one used.
    const struct {
        QByteArray json;
        const char *path;
    } cases[] = {
        {R"({"id":"nope","kind":"bogus"})", "id"},
        {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"bogus","z":1.5})", "center"},
        {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","center":{"x":1},"rotationDegrees":"0"})",
         "center.y"},
        {itemJson("note", ""), "payload"},
        {itemJson("bogus", R"(,"payload":{})"), "kind"},
        {itemJson("note", R"(,"payload":{"pm":{"type":"doc"},"paper":"p","pin":"q"})", R"(,"z":1e300)"), "z"},
        {itemJson("note", R"(,"payload":{"pm":{"type":"doc"},"paper":"p","pin":"q"})", R"(,"author":"c")"),
         "author"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        try {
            readItem(c.json);
            ADD_FAILURE() << "read";
        } catch (const WireDecodingError &error) {
            EXPECT_EQ(error.codingPath(), QString::fromLatin1(c.path));
        }
    }
}

TEST(BoardItem, EqualityIsExactAndHashAgrees)
{
    const BoardItem a = itemWith(note(), 1, QPointF(0.0, 1));
    // 0.0 and -0.0 compare equal although their bits differ, so the hash must treat them alike or
    // equal items could land in different buckets.
    BoardItem b = itemWith(note(), 1, QPointF(-0.0, 1));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 5), qHash(b, 5));
    // This difference is below the 1e-12 that Qt's fuzzy comparison treats as zero.
    b.center = QPointF(1e-13, 1);
    EXPECT_NE(a, b); // QPointF's own == would call these equal
    BoardItem c = a;
    c.z = 1;
    EXPECT_NE(a, c);
}
