/*
 * Checks the tree of rich text: nodes with content, text, marks and attributes, read from JSON and
 * written back. Types and attributes that are not known are kept as they are, and kind() gives
 * nothing for them, so a document from elsewhere survives a trip unchanged. Text compares by
 * canonical equivalence but is written in its original form. Errors carry the path down to the
 * faulty element.
 */
#include "core/model/pm_node.h"
#include "core/model/wire.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

PMNode readNode(const char *json)
{
    return PMNode::fromJson(Wire::parse(QByteArray(json)));
}

QByteArray written(const PMNode &node)
{
    return Wire::encode(node);
}

} // namespace

TEST(PMNode, EmptyDocHasOneEmptyParagraph)
{
    const PMNode empty = PMNode::emptyDoc();
    // The inner paragraph holds an empty list, not an absent one, so its "content" key is written.
    EXPECT_EQ(written(empty), QByteArray(R"({"content":[{"content":[],"type":"paragraph"}],"type":"doc"})"));
    EXPECT_EQ(empty.plainText(), QString());
    EXPECT_EQ(readNode(written(empty).constData()), empty);
}

TEST(PMNode, PlainText)
{
    // A doc joins its blocks with line breaks, so "a", an empty paragraph and "b" give "a\n\nb".
    // Other nodes join their children with nothing between, even an unknown type such as callout.
    // A text node gives its own text and passes over any content it has.
    const struct {
        PMNode node;
        QString text;
    } cases[] = {
        {PMNode::doc({PMNode::paragraph({PMNode::textNode("a")}), PMNode::paragraph({}),
                      PMNode::paragraph({PMNode::textNode("b", std::vector{PMMark::bold()})})}),
         QStringLiteral("a\n\nb")},
        {PMNode::paragraph({PMNode::textNode("a"), PMNode::textNode("b")}), QStringLiteral("ab")},
        {readNode(R"({"type":"text"})"), QString()},
        {readNode(R"({"type":"text","text":"t","content":[{"type":"text","text":"x"}]})"), QStringLiteral("t")},
        {readNode(R"({"type":"callout","content":[{"type":"text","text":"x"},{"type":"text","text":"y"}]})"),
         QStringLiteral("xy")},
        {readNode(R"({"type":"doc"})"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.node.plainText(), c.text);
}

TEST(PMNode, AbsentAndEmptyStayApart)
{
    // Null reads as absent and the key then disappears on writing, while an empty list stays. The
    // two nodes are therefore not equal.
    const PMNode nullContent = readNode(R"({"type":"paragraph","content":null})");
    const PMNode emptyContent = readNode(R"({"type":"paragraph","content":[]})");
    EXPECT_FALSE(nullContent.content.has_value());
    EXPECT_NE(nullContent, emptyContent);
    EXPECT_EQ(written(nullContent), QByteArray(R"({"type":"paragraph"})"));
    EXPECT_EQ(written(emptyContent), QByteArray(R"({"content":[],"type":"paragraph"})"));
    // Whether content is present goes into the hash as well, not just the children.
    EXPECT_NE(qHash(nullContent, 0), qHash(emptyContent, 0));
}

TEST(PMNode, UnknownTypesMarksAndAttributesRoundTrip)
{
    // The keys are already in sorted order and the numbers in their shortest form, so the output
    // can be compared byte for byte. Changes to this text must keep to both.
    const char *json =
        R"({"attrs":{"align":"center","deep":{"list":[1,2.5,true,"2",null,{"k":[]}]},"level":2},)"
        R"("content":[{"marks":[{"type":"bold"},{"attrs":{"color":"#ff0000","x":1},"type":"textColor"},)"
        R"({"attrs":{"href":"https://example.org/a"},"type":"link"}],"text":"hi","type":"text"}],"type":"callout"})";
    const PMNode node = readNode(json);
    EXPECT_EQ(written(node), QByteArray(json));
    EXPECT_EQ(readNode(written(node).constData()), node);
    // The unknown type has no kind but still keeps its name and children, and the text node inside
    // it is recognized as usual.
    EXPECT_EQ(node.kind(), std::nullopt);
    EXPECT_EQ(node.content->at(0).kind(), PMNode::Kind::text);
}

TEST(PMNode, AttributeValuesKeepTheirCase)
{
    // JSON has a single number type, so the reader decides: 2 becomes an integer and 2.5 a real. A
    // boolean stays apart from the integer 1.
    const PMAttrs attrs = readNode(R"({"type":"x","attrs":{"i":2,"d":2.5,"b":true,"s":"2","n":null,)"
                                   R"("a":[1,[false]],"o":{"p":-3}}})")
                              .attrs.value();
    EXPECT_EQ(attrs.at("i"), PMValue::integer(2));
    EXPECT_EQ(attrs.at("d"), PMValue::real(2.5));
    EXPECT_EQ(attrs.at("b"), PMValue::boolean(true));
    EXPECT_NE(attrs.at("b"), PMValue::integer(1));
    EXPECT_EQ(attrs.at("s"), PMValue::string("2"));
    EXPECT_EQ(attrs.at("n"), PMValue::null());
    EXPECT_EQ(attrs.at("a"), PMValue::array({PMValue::integer(1), PMValue::array({PMValue::boolean(false)})}));
    EXPECT_EQ(attrs.at("o"), PMValue::object({{"p", PMValue::integer(-3)}}));
    EXPECT_EQ(PMValue::real(0.0), PMValue::real(-0.0));
    // The two zeros differ in their sign bit but compare equal, so they have to share a hash.
    EXPECT_EQ(qHash(PMValue::real(0.0), 1), qHash(PMValue::real(-0.0), 1));
}

TEST(PMMark, ColorHex)
{
    // The colour is handed out as it stands, without a check that it looks like one. It is given
    // only when the type is textColor and "color" holds text; a number, a missing attribute or
    // another type gives nothing.
    const struct {
        PMMark mark;
        std::optional<QString> color;
    } cases[] = {
        {PMMark::textColor("#AbC"), QStringLiteral("#AbC")},
        {PMMark::textColor("not a colour"), QStringLiteral("not a colour")},
        {PMMark{"textColor", PMAttrs{{"color", PMValue::integer(5)}}}, std::nullopt},
        {PMMark{"textColor", std::nullopt}, std::nullopt},
        {PMMark{"textColor", PMAttrs{}}, std::nullopt},
        {PMMark{"bold", PMAttrs{{"color", PMValue::string("#fff")}}}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.mark.colorHex(), c.color);
    EXPECT_EQ(PMMark::strike().kind(), PMMark::Kind::strike);
    // Type names match by exact case, so "Bold" is an unknown mark.
    EXPECT_EQ((PMMark{"Bold", std::nullopt}).kind(), std::nullopt);
}

TEST(PMNode, TextComparesUnderCanonicalEquivalence)
{
    // One accented letter in two forms: the single U+00E9, and an e followed by the combining
    // U+0301.
    const PMNode composed = PMNode::textNode(QStringLiteral("caf\u00e9"));
    const PMNode decomposed = PMNode::textNode(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed, 9), qHash(decomposed, 9));
    EXPECT_NE(written(composed), written(decomposed)); // the original text is what is written
    const PMNode a = readNode(R"({"type":"x","attrs":{"caf\u00e9":1}})");
    const PMNode b = readNode(R"({"type":"x","attrs":{"cafe\u0301":1}})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 2), qHash(b, 2));
}

TEST(PMNode, MalformedDocumentsFail)
{
    // Positions in a list appear in brackets: in the fourth row the first mark of the first child
    // has no type, which gives content[0].marks[0].type. The last row shows that "text" is checked
    // on a doc as well, although a doc has no use for it.
    const struct {
        const char *json;
        const char *path;
    } cases[] = {
        {R"({"text":"x"})", "type"},
        {R"({"type":3})", "type"},
        {R"({"type":"doc","content":"abc"})", "content"},
        {R"({"type":"doc","content":[{"type":"paragraph","marks":[{"attrs":{}}]}]})", "content[0].marks[0].type"},
        {R"({"type":"doc","attrs":[]})", "attrs"},
        {R"({"type":"doc","text":5})", "text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            readNode(c.json);
            ADD_FAILURE() << "read";
        } catch (const WireDecodingError &error) {
            EXPECT_EQ(error.codingPath(), QString::fromLatin1(c.path));
        }
    }
}
