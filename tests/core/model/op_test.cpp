/*
 * Checks the three changes a board can receive: writing an item, deleting one and setting the
 * background. The "op" key selects the case, and only the keys of that case are read. Equality
 * takes in the case as well as its values, while the item id and the timestamp exist only for the
 * two cases that concern an item.
 */
#include "core/model/op.h"
#include "core/model/wire.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

const QUuid itemId = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

Op readOp(const QByteArray &json)
{
    return Wire::decode<Op>(json);
}

// Only updatedAt varies. An upsert takes its timestamp from it, not from the other dates in the
// item, which stay at 0 and 9 seconds.
BoardItem countdown(Date updatedAt)
{
    return BoardItem{itemId, {10, 20}, 1, 1, 3, PartnerID::b, Date{0}, updatedAt, CountdownPayload{Date{9}, "soon"}};
}

} // namespace

TEST(Op, EveryCaseRoundTrips)
{
    // The times are whole milliseconds, as finer ones would not compare equal after the trip.
    const Op ops[] = {
        Op::upsert(countdown(Wire::dateFromMilliseconds(1767225600123))),
        Op::deleteItem(itemId, Wire::dateFromMilliseconds(1767225600456)),
        Op::setBackground(BackgroundID::sage),
    };
    for (const Op &op : ops) {
        const QByteArray json = Wire::encode(op);
        SCOPED_TRACE(json.toStdString());
        EXPECT_EQ(readOp(json), op);
        EXPECT_EQ(qHash(readOp(json), 2), qHash(op, 2));
    }
    // QJsonObject keeps its keys sorted, so the bytes are predictable and "op" comes last here.
    EXPECT_EQ(Wire::encode(ops[1]),
              QByteArray(R"({"deletedAt":1767225600456,"itemId":"0f8fad5b-d9cb-469f-a165-70867728950e","op":"delete"})"));
    EXPECT_EQ(Wire::encode(ops[2]), QByteArray(R"({"background":"sage","op":"setBackground"})"));
}

TEST(Op, ADeleteReadFromCapitalsIsWrittenInLowercaseAndFineTimesRound)
{
    const Op read = readOp(R"({"op":"delete","itemId":"0F8FAD5B-D9CB-469F-A165-70867728950E","deletedAt":5})");
    EXPECT_EQ(read, Op::deleteItem(itemId, Wire::dateFromMilliseconds(5)));
    EXPECT_TRUE(Wire::encode(read).contains("0f8fad5b-d9cb-469f-a165-70867728950e"));
    // 0.0051 seconds is 5.1 milliseconds and is written as 5, so what comes back is close to the
    // original but not equal to it.
    const Op fine = Op::deleteItem(itemId, Date{0.0051});
    const Op back = readOp(Wire::encode(fine));
    EXPECT_EQ(back.timestamp(), Wire::dateFromMilliseconds(5));
    EXPECT_NE(back, fine);
}

TEST(Op, QueriesByCase)
{
    const Date t = Wire::dateFromMilliseconds(77);
    const Op upsert = Op::upsert(countdown(t));
    EXPECT_EQ(upsert.itemId(), itemId);
    EXPECT_EQ(upsert.timestamp(), t);
    const Op deletion = Op::deleteItem(itemId, t);
    EXPECT_EQ(deletion.itemId(), itemId);
    EXPECT_EQ(deletion.timestamp(), t);
    const Op background = readOp(R"({"op": "setBackground", "background": "sage"})");
    EXPECT_EQ(background, Op::setBackground(BackgroundID::sage));
    // A background change belongs to no item and carries no time, so callers must handle both
    // values being absent.
    EXPECT_EQ(background.itemId(), std::nullopt);
    EXPECT_EQ(background.timestamp(), std::nullopt);
    EXPECT_NE(upsert, deletion); // same id and time, different cases
    EXPECT_NE(Op::setBackground(BackgroundID::sage), Op::setBackground(BackgroundID::sky));
}

TEST(Op, KeysOfOtherCasesAreIgnored)
{
    const Op op = Op::upsert(countdown(Wire::dateFromMilliseconds(1)));
    // The two added keys belong to the other cases and hold values that cannot be read. The read
    // would fail if it looked at them.
    QJsonObject object = op.toJson();
    object.insert(QLatin1StringView("itemId"), QStringLiteral("not even a uuid"));
    object.insert(QLatin1StringView("background"), QStringLiteral("mint"));
    EXPECT_EQ(readOp(Wire::serialize(object)), op);
}

TEST(Op, ReadingFailures)
{
    // The path names the key where reading stopped. A missing, mistyped or unknown "op" all report
    // "op", since no other key is looked at before the case is known. In the last row the id is
    // valid, so the error names center, with item in front because the failure is nested.
    const struct {
        const char *json;
        const char *path;
    } cases[] = {
        {R"({"op":"move"})", "op"},
        {R"({"op":"Upsert","item":{}})", "op"},
        {R"({"item":{}})", "op"},
        {R"({"op":3})", "op"},
        {R"({"op":"delete","itemId":"0f8fad5b-d9cb-469f-a165-70867728950e"})", "deletedAt"},
        {R"({"op":"delete","itemId":"0f8fad5b","deletedAt":1})", "itemId"},
        {R"({"op":"setBackground","background":"mint"})", "background"},
        {R"({"op":"upsert"})", "item"},
        {R"({"op":"upsert","item":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e"}})", "item.center"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            readOp(c.json);
            // ADD_FAILURE records the problem and goes on with the next row, where FAIL would
            // leave the test.
            ADD_FAILURE() << "read";
        } catch (const WireDecodingError &error) {
            EXPECT_EQ(error.codingPath(), QString::fromLatin1(c.path));
        }
    }
}
