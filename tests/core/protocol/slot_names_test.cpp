/*
 * Checks the optional display names of the two slots, from reading and normalising to writing and
 * comparing. Text is trimmed and cut to 40 characters whether it arrives as JSON, through the
 * constructor or through set(), and blank text becomes an absent name. Assigning to a field
 * directly skips these steps.
 */
#include "core/model/wire.h"
#include "core/protocol/slot_names.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

struct ReadCase {
    const char *what;
    QByteArray json;
    std::optional<QString> a;
    std::optional<QString> b;
};

} // namespace

TEST(SlotNames, ReadingNormalises)
{
    const QString flag = QStringLiteral("\U0001F1F5\U0001F1F9");
    // Trimming comes before the cut, so 40 letters and three spaces fit whole. The cut result is
    // not trimmed again: 39 letters, a space and "w" make 41, and the kept 40 end in the space. A
    // flag is two code points and four UTF-16 units but counts as one character, so 40 flags
    // remain, not 10.
    const ReadCase cases[] = {
        {"trimmed both sides", R"({"a":"  Ana \t"})", QStringLiteral("Ana"), std::nullopt},
        {"blank is absent", R"({"a":" \t\n\r\u2028","b":null})", std::nullopt, std::nullopt},
        {"empty object", "{}", std::nullopt, std::nullopt},
        {"other keys only", R"({"c":"Cid","names":{"a":"x"}})", std::nullopt, std::nullopt},
        {"45 letters cut to 40", "{\"b\":\"" + repeated(QStringLiteral("x"), 45).toUtf8() + "\"}",
         std::nullopt, repeated(QStringLiteral("x"), 40)},
        {"40 letters and spaces", "{\"a\":\"" + repeated(QStringLiteral("y"), 40).toUtf8() + "   \"}",
         repeated(QStringLiteral("y"), 40), std::nullopt},
        {"cut ending on a space keeps it", "{\"a\":\"" + repeated(QStringLiteral("z"), 39).toUtf8() + " w\"}",
         repeated(QStringLiteral("z"), 39) + u' ', std::nullopt},
        {"50 flags keep 40", "{\"a\":\"" + repeated(flag, 50).toUtf8() + "\"}", repeated(flag, 40),
         std::nullopt},
        {"no-break spaces are trimmed", "{\"b\":\"\u00a0Bo\u3000\"}", std::nullopt, QStringLiteral("Bo")},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        const SlotNames names = Wire::decode<SlotNames>(c.json);
        EXPECT_EQ(names.a, c.a);
        EXPECT_EQ(names.b, c.b);
        EXPECT_EQ(names.isEmpty(), !c.a && !c.b);
        // wireValue() is empty exactly when both names are absent, which lets a message leave out
        // its names altogether.
        EXPECT_EQ(names.wireValue().has_value(), !names.isEmpty());
    }
}

TEST(SlotNames, ANameThatIsNotTextFailsTheRead)
{
    // One bad name fails the whole read, even when the other is fine, as with "ok" beside an
    // object.
    for (const char *json : {R"({"a":5})", R"({"b":["x"]})", R"({"a":"ok","b":{}})", "[]"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(Wire::decode<SlotNames>(json), WireDecodingError);
    }
}

TEST(SlotNames, ConstructorAndSetNormalise)
{
    SlotNames names(QStringLiteral("  Ana"), QStringLiteral("   "));
    EXPECT_EQ(names.a, QStringLiteral("Ana"));
    EXPECT_EQ(names.b, std::nullopt);

    names.set(PartnerID::b, QStringLiteral(" Bo\n"));
    EXPECT_EQ(names[PartnerID::b], QStringLiteral("Bo"));
    names.set(PartnerID::a, QStringLiteral("  \t"));
    EXPECT_EQ(names.a, std::nullopt);
    names.set(PartnerID::b, std::nullopt);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(names.wireValue(), std::nullopt);

    // Direct assignment does not normalise: an empty name is still a name.
    names.a = QString();
    // An optional holding an empty QString still has a value, and isEmpty() looks at presence, not
    // at length.
    EXPECT_FALSE(names.isEmpty());
    EXPECT_TRUE(names.wireValue().has_value());
}

TEST(SlotNames, WritingLeavesOutAbsentNames)
{
    const SlotNames onlyA(QStringLiteral("Ana"), std::nullopt);
    EXPECT_EQ(onlyA.toJson().keys(), QStringList({"a"}));
    EXPECT_TRUE(SlotNames().toJson().isEmpty());
    EXPECT_EQ(Wire::decode<SlotNames>(Wire::encode(onlyA)), onlyA);
}

TEST(SlotNames, EqualityAndHashing)
{
    const SlotNames inA(QStringLiteral("Ana"), std::nullopt);
    const SlotNames inB(std::nullopt, QStringLiteral("Ana"));
    // The same text in the other slot is a different value, so equality and hash must both depend
    // on the position.
    EXPECT_NE(inA, inB);
    EXPECT_NE(qHash(inA, 0), qHash(inB, 0));
    EXPECT_EQ(SlotNames(), SlotNames());
    const SlotNames composed(QStringLiteral("Jos\u00e9"), std::nullopt);
    const SlotNames decomposed(QStringLiteral("Jose\u0301"), std::nullopt);
    // The accented letter is one code point in one name and two in the other; both spellings count
    // as the same name.
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed, 8), qHash(decomposed, 8));
}
