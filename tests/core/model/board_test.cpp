/*
 * Checks a whole Board: reading it from JSON and writing it back, the errors for malformed input,
 * the drawing order and the lookups over its items. Fixture files supply the large cases and
 * inline text the small ones, and both are decoded by readBoard. Failure cases go through
 * boardError, which hands back the thrown error so that its path can be compared. The remaining
 * tests fill a Board in memory with the item helper.
 */
#include "core/model/board.h"
#include "core/model/wire.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// ADD_FAILURE records the missing file but does not stop the test; an unopened file then yields
// empty bytes.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(QUILLET_FIXTURES_DIR "/board/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

Board readBoard(const QByteArray &json)
{
    return Wire::decode<Board>(json);
}

QUuid uuid(const char *text)
{
    return QUuid::fromString(QLatin1StringView(text));
}

// Every item gets author a, so a test that needs an item to belong to partner b must say so in the
// payload.
BoardItem item(const char *id, qint64 z, Payload payload = CalendarPayload{})
{
    return BoardItem{uuid(id), {0, 0}, 0, 1, z, PartnerID::a, Date{0}, Date{0}, std::move(payload)};
}

// If the board reads without an error, the test is marked as failed, and an error made here is
// returned only because the caller needs a value.
WireDecodingError boardError(const QByteArray &json)
{
    try {
        readBoard(json);
    } catch (const WireDecodingError &error) {
        return error;
    }
    ADD_FAILURE() << "board read";
    return WireDecodingError(WireDecodingError::Kind::dataCorrupted, {}, {});
}

} // namespace

TEST(Board, GoldenBoardRoundTrips)
{
    const Board board = readBoard(fixture(QStringLiteral("full_board.json")));
    ASSERT_EQ(board.items.size(), 12u); // the "sparkler" of a later version is dropped
    EXPECT_EQ(board.item(uuid("f5050000-4162-4d82-909b-41a15212c6d4")), nullptr);
    // Twelve items with eleven distinct kinds means that one kind appears twice.
    QList<ItemKind> kinds;
    for (const BoardItem &i : board.items) {
        if (!kinds.contains(i.kind()))
            kinds << i.kind();
    }
    EXPECT_EQ(kinds.size(), 11);
    EXPECT_EQ(board.background, BackgroundID::lilac);
    // The trailing 123 milliseconds would be lost if the time were kept in whole seconds.
    EXPECT_EQ(board.threadTiedAt, Wire::dateFromMilliseconds(1767225600123));

    const QByteArray written = Wire::encode(board);
    // The output is compared byte for byte, so key order and number format count too. The fixture
    // is trimmed because whitespace at the end of the file is not part of the encoded board.
    EXPECT_EQ(written, fixture(QStringLiteral("full_board.written.json")).trimmed());
    const Board again = readBoard(written);
    EXPECT_EQ(again, board);
    EXPECT_EQ(qHash(again, 1), qHash(board, 1));
    // Writing the board that was just read must give the same bytes again, so repeated saving does
    // not change the text.
    EXPECT_EQ(Wire::encode(again), written);
}

TEST(Board, ABadItemOfAKnownKindFailsTheWholeBoard)
{
    // An unknown kind is dropped, but a fault inside a known kind is an error for the board. The
    // id here is wrapped in braces, a form that QUuid::fromString accepts and the wire format
    // refuses.
    const WireDecodingError error = boardError(fixture(QStringLiteral("bad_known_item.json")));
    EXPECT_EQ(error.description(), QStringLiteral("Not a UUID: {7c9e6679-7425-40de-944b-e07fc1f90ae7}"));
    EXPECT_EQ(error.codingPath(), QStringLiteral("items[1].id"));
}

TEST(Board, ReadingFailures)
{
    // Inside a board, an item's kind is checked before its id, because the kind decides whether
    // the item is dropped: an item with only a bad id reports items[0].kind. BoardItem::fromJson
    // on its own reports the id first. A kind that is not a string is an error and does not count
    // as unknown.
    const struct {
        const char *json;
        const char *path;
    } cases[] = {
        {R"({"background":"mint","updatedAt":0,"items":[]})", "background"},
        {R"({"updatedAt":0,"items":[]})", "background"},
        {R"({"background":"sage","items":[]})", "updatedAt"},
        {R"({"background":"sage","updatedAt":0})", "items"},
        {R"({"background":"sage","updatedAt":0,"threadTiedAt":"x","items":[]})", "threadTiedAt"},
        {R"({"background":"sage","updatedAt":0,"items":[{"id":"x"}]})", "items[0].kind"},
        {R"({"background":"sage","updatedAt":0,"items":[{"kind":7}]})", "items[0].kind"},
        {R"({"background":"sage","updatedAt":0,"items":[5]})", "items[0]"},
        {R"({"background":"sage","updatedAt":0,"items":[{"kind":"calendar"}]})", "items[0].id"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(boardError(c.json).codingPath(), QString::fromLatin1(c.path));
    }
}

TEST(Board, VersionIsWrittenButNeverRead)
{
    const Board expected{BackgroundID::sky, std::nullopt, Wire::dateFromMilliseconds(5), {}, {}};
    // The version may be missing, newer or even a string without affecting the result, and a null
    // threadTiedAt reads the same as a missing one.
    for (const char *json : {R"({"background":"sky","updatedAt":5,"items":[]})",
                             R"({"v":2,"background":"sky","updatedAt":5,"items":[]})",
                             R"({"v":"one","background":"sky","updatedAt":5,"items":[],"threadTiedAt":null})"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(readBoard(json), expected);
    }
    // Keys come out in alphabetical order, an unset threadTiedAt is left out, and the version is
    // written as 1.
    EXPECT_EQ(Wire::encode(expected), QByteArray(R"({"background":"sky","items":[],"updatedAt":5,"v":1})"));
}

TEST(Board, TombstonesAreNeverWritten)
{
    Board board{BackgroundID::oat, Wire::dateFromMilliseconds(1), Wire::dateFromMilliseconds(2), {item("00000000-0000-0000-0000-000000000001", 0)}, {}};
    // Tombstones count in equality, so the board read back differs from the original until they
    // are cleared. That also shows that nothing else was lost on the way.
    board.tombstones.insert(uuid("00000000-0000-0000-0000-000000000002"), Date{3});
    const Board back = readBoard(Wire::encode(board));
    EXPECT_TRUE(back.tombstones.isEmpty());
    EXPECT_NE(back, board);
    board.tombstones.clear();
    EXPECT_EQ(back, board);
    EXPECT_TRUE(back.isThreadTied());
}

TEST(Board, DrawingOrderIsByZThenIdBytes)
{
    // QUuid's own < would sort these two by their variant field first.
    const char *low = "10000000-0000-0000-f000-000000000000";
    const char *high = "20000000-0000-0000-0000-000000000000";
    Board board;
    // The ffffffff id has the highest bytes but z 0, so it must come before both items with z 1;
    // there the tie is settled by first byte, 0x10 before 0x20. One id is used twice, with z -1
    // and 1, which is why the labels below carry the z as well.
    board.items = {item(high, 1), item("FFFFFFFF-0000-0000-0000-000000000000", 0), item(low, 1),
                   item("00000000-0000-0000-0000-000000000001", 2), item(low, -1)};
    const std::vector<BoardItem> byZ = board.itemsByZ();
    const QStringList order = [&] {
        QStringList ids;
        for (const BoardItem &i : byZ)
            ids << QStringLiteral("%1@%2").arg(Wire::uuidText(i.id).left(8)).arg(i.z);
        return ids;
    }();
    EXPECT_EQ(order, QStringList({"10000000@-1", "ffffffff@0", "10000000@1", "20000000@1", "00000000@2"}));
    EXPECT_EQ(board.items.front().id, uuid(high)); // the stored order is untouched
}

TEST(Board, Lookups)
{
    const char *shared = "00000000-0000-0000-0000-0000000000aa";
    Board board;
    // Two items share an id, and the lookup by id returns the first in stored order, the one with
    // z 1. The slot and window lookups go by the partner in the payload: every item here has
    // author a, yet partner b's are found.
    board.items = {item(shared, 1, NowPlayingSlotPayload{PartnerID::a}), item(shared, 2, LocationPayload{PartnerID::b}),
                   item("00000000-0000-0000-0000-0000000000bb", 3, NowPlayingSlotPayload{PartnerID::b}),
                   item("00000000-0000-0000-0000-0000000000cc", 4, LocationPayload{PartnerID::a})};
    ASSERT_NE(board.item(uuid(shared)), nullptr);
    EXPECT_EQ(board.item(uuid(shared))->z, 1);
    EXPECT_EQ(board.item(uuid("00000000-0000-0000-0000-0000000000dd")), nullptr);
    EXPECT_EQ(board.nowPlayingSlot(PartnerID::b)->z, 3);
    EXPECT_EQ(board.nowPlayingSlot(PartnerID::a)->z, 1);
    EXPECT_EQ(board.locationWindow(PartnerID::a)->z, 4);
    EXPECT_EQ(board.locationWindow(PartnerID::b)->z, 2);
    // None of these items can expire, so there is no next expiry.
    EXPECT_EQ(board.nextExpiry(), std::nullopt);
}

TEST(Board, NextExpiryIsTheEarliestNote)
{
    Board board;
    // The countdown's date of 1 is the earliest on the board but is not an expiry, and the note
    // without a date is passed over. That leaves 50 and 20, with the earlier one stored last, so
    // taking the first match would give the wrong answer.
    board.items = {item("00000000-0000-0000-0000-000000000001", 0, NotePayload{PMNode::emptyDoc(), "", "", Date{50}}),
                   item("00000000-0000-0000-0000-000000000002", 0, NotePayload{PMNode::emptyDoc(), "", "", std::nullopt}),
                   item("00000000-0000-0000-0000-000000000003", 0, NotePayload{PMNode::emptyDoc(), "", "", Date{20}}),
                   item("00000000-0000-0000-0000-000000000004", 0, CountdownPayload{Date{1}, ""})};
    EXPECT_EQ(board.nextExpiry(), Date{20});
}
