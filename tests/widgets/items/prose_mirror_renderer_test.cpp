/*
 * Checks how a ProseMirror tree becomes the text runs of a note, and how those runs enter a Qt
 * document. The small builders make nodes and marks, including malformed ones, and tables of cases
 * run them through ProseMirrorRenderer. One test each covers how blocks join, what marks do to the
 * font and how colours are chosen and parsed; others cover trees nested far too deep and the
 * writing of runs into a QTextDocument. The text is compared through plainText(), and the
 * formatting through each run's attributes.
 */
#include "widgets/items/prose_mirror_renderer.h"

#include "design/fonts.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Builds a node of any type, keeping absent text or content distinct from empty ones, which the
// PMNode helpers used elsewhere here do not show.
PMNode node(const QString &type, std::optional<QString> text = std::nullopt,
            std::optional<std::vector<PMNode>> content = std::nullopt)
{
    PMNode n;
    n.type = type;
    n.text = std::move(text);
    n.content = std::move(content);
    return n;
}

PMNode para(const QString &text)
{
    return PMNode::paragraph({PMNode::textNode(text)});
}

// Takes any value, not just text, so that a colour given as a number can be tried.
PMMark colourMark(PMValue value)
{
    PMMark mark;
    mark.type = QStringLiteral("textColor");
    mark.attrs = PMAttrs{{QStringLiteral("color"), std::move(value)}};
    return mark;
}

// A regular face, so that making it bold shows (the note face is bold already).
ProseMirrorRenderer::Style plainStyle()
{
    // No default colour, so a run has a foreground only if a mark gives it one.
    return {DS::body(17), std::nullopt};
}

} // namespace

TEST(NoteRendererJoins, BlocksJoinWithOneLineFeedSharedAcrossTheTree)
{
    struct Case {
        const char *name;
        PMNode document;
        QString expected;
    };
    // A line feed goes in front of a paragraph when another paragraph came before it, however the
    // two are nested. So "a", empty, "b" gives a, two feeds, b, while loose text or a heading's
    // own text adds no feed and runs straight into the paragraph after it.
    const std::vector<Case> cases = {
        {"three paragraphs, the middle empty", PMNode::doc({para("a"), PMNode::paragraph({}), para("b")}),
         "a\n\nb"},
        {"empty doc content", PMNode::doc({}), ""},
        {"doc without content", node("doc"), ""},
        {"bare paragraph", para("solo"), "solo"},
        {"block-level text then paragraph", PMNode::doc({PMNode::textNode("x"), para("y")}), "xy"},
        {"paragraph then unknown wrapper of a paragraph",
         PMNode::doc({para("a"), node("blockquote", std::nullopt, std::vector<PMNode>{para("b")})}), "a\nb"},
        {"unknown block keeps its own text before its children",
         PMNode::doc({node("heading", QStringLiteral("h"), std::vector<PMNode>{para("p")})}), "hp"},
        {"nested doc shares the flag", PMNode::doc({para("a"), PMNode::doc({para("b")})}), "a\nb"},
        {"inline node without text or content adds nothing",
         PMNode::doc({PMNode::paragraph({PMNode::textNode("a"), node("hard_break"), PMNode::textNode("b")})}),
         "ab"},
        {"inline unknown node gives its text and its children's",
         PMNode::doc({PMNode::paragraph(
             {node("mention", QStringLiteral("@"), std::vector<PMNode>{PMNode::textNode("sam")})})}),
         "@sam"},
        {"paragraph's own text is ignored", PMNode::doc({node("paragraph", QStringLiteral("zzz"))}), ""},
        {"empty text node adds no run", PMNode::doc({PMNode::paragraph({PMNode::textNode("")})}), ""},
    };
    // One renderer serves every case, so the note of an earlier paragraph must start afresh with
    // each render; otherwise later cases would begin with a line feed.
    const ProseMirrorRenderer renderer(plainStyle());
    for (const Case &c : cases) {
        const NoteText text = renderer.render(c.document);
        EXPECT_EQ(text.plainText(), c.expected) << c.name;
        // Empty runs are ruled out, so an empty paragraph shows up in the line feeds alone.
        for (const NoteRun &run : text.runs) {
            EXPECT_FALSE(run.text.isEmpty()) << c.name;
            // Line feeds between paragraphs carry no attributes; text always a font.
            EXPECT_EQ(run.text == u"\n", !run.attributes.has_value()) << c.name;
        }
    }
}

TEST(NoteRendererMarks, MarksSetFontIntentAndLines)
{
    struct Case {
        const char *name;
        std::vector<PMMark> marks;
        bool bold, italic, underline, strike;
        // A set of bits: the cases give 2 for bold, 3 for bold with italic and 32 for strike. A
        // repeated bold stays 2, so the bits are merged and not added up. Underline has no bit and
        // travels in its own field.
        int intent;
    };
    PMMark unknown;
    unknown.type = QStringLiteral("Bold"); // matching is case-sensitive
    const std::vector<Case> cases = {
        {"none", {}, false, false, false, false, 0},
        {"bold and italic", {PMMark::bold(), PMMark::italic()}, true, true, false, false, 3},
        {"strike", {PMMark::strike()}, false, false, false, true, 32},
        {"underline alone sets no intent", {PMMark::underline()}, false, false, true, false, 0},
        {"repeats change nothing", {PMMark::bold(), PMMark::bold()}, true, false, false, false, 2},
        {"unknown mark ignored", {unknown}, false, false, false, false, 0},
    };
    const ProseMirrorRenderer renderer(plainStyle());
    for (const Case &c : cases) {
        const NoteText text = renderer.render(PMNode::textNode("w", c.marks));
        // Stops here if the count is wrong, since the lines below read the first run and its
        // attributes without checking.
        ASSERT_EQ(text.runs.size(), 1u) << c.name;
        const NoteRunAttributes &a = *text.runs[0].attributes;
        EXPECT_EQ(a.font.bold(), c.bold) << c.name;
        EXPECT_EQ(a.font.italic(), c.italic) << c.name;
        EXPECT_EQ(a.font.family(), DS::body(17).family()) << c.name;
        EXPECT_EQ(a.underline, c.underline) << c.name;
        EXPECT_EQ(a.strikethrough, c.strike) << c.name;
        EXPECT_EQ(a.intent, c.intent) << c.name;
        EXPECT_FALSE(a.foreground) << c.name;

        // Repeats the check on the Qt format made from the run, as that is what a document
        // receives.
        const QTextCharFormat format = NoteText::format(text.runs[0]);
        EXPECT_EQ(format.fontUnderline(), c.underline) << c.name;
        EXPECT_EQ(format.fontStrikeOut(), c.strike) << c.name;
        EXPECT_EQ(format.font().bold(), c.bold) << c.name;
    }
}

TEST(NoteRendererColours, ColourMarksReplaceOnlyWhenValid)
{
    // Serves as the default where a case must show that a rejected mark leaves the colour alone.
    const Rgba ink = Rgba::fromHex(0x2b2622);
    const Rgba red{1, 0, 0, 1};
    const Rgba blue{0, 0, 1, 1};
    struct Case {
        const char *name;
        std::vector<PMMark> marks;
        std::optional<Rgba> defaultColour;
        std::optional<Rgba> expected;
    };
    PMMark noAttrs;
    noAttrs.type = QStringLiteral("textColor");
    // The colour starts as the default and each valid mark replaces it in turn, while an invalid
    // one changes nothing. Hence "#ff0000" followed by "#00f" stays red, and "#f00" alone leaves
    // the ink. The digits 80 at the end are alpha, 128 / 255.
    const std::vector<Case> cases = {
        {"padded eight digits", {PMMark::textColor(" #FF000080 ")}, std::nullopt, Rgba{1, 0, 0, 128 / 255.0}},
        {"six digits", {PMMark::textColor("#ff0000")}, std::nullopt, red},
        {"last valid wins", {PMMark::textColor("#ff0000"), PMMark::textColor("0000ff")}, std::nullopt, blue},
        {"invalid later mark keeps the earlier",
         {PMMark::textColor("#ff0000"), PMMark::textColor("#00f")},
         std::nullopt,
         red},
        {"short form keeps the default", {PMMark::textColor("#f00")}, ink, ink},
        {"number instead of text", {colourMark(PMValue::integer(0xff0000))}, ink, ink},
        {"no attributes", {noAttrs}, ink, ink},
        {"no colour mark, no default", {PMMark::bold()}, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // The default colour belongs to the renderer's style, so each case needs a renderer of its
        // own.
        const ProseMirrorRenderer renderer({DS::note(21), c.defaultColour});
        const NoteText text = renderer.render(PMNode::textNode("w", c.marks));
        ASSERT_EQ(text.runs.size(), 1u) << c.name;
        EXPECT_EQ(text.runs[0].attributes->foreground, c.expected) << c.name;
    }
}

TEST(NoteRendererColours, HexParsingTakesRrggbbaaOnly)
{
    struct Case {
        const char *text;
        std::optional<Rgba> expected;
    };
    // White space around the text is dropped, one leading # is optional, and then exactly six or
    // eight hex digits must remain. Seven or nine digits, a space inside or a second # are
    // refused, not repaired.
    const std::vector<Case> cases = {
        {"#FF000080", Rgba{1, 0, 0, 128 / 255.0}},
        {"ff0000", Rgba{1, 0, 0, 1}},
        {"\n\t#00ff00 ", Rgba{0, 1, 0, 1}},
        {"#AbCdEf", Rgba{0xab / 255.0, 0xcd / 255.0, 0xef / 255.0, 1}},
        // Qt's colour parser would read these as #AARRGGBB or a name.
        {"#80FF0000", Rgba{0x80 / 255.0, 1, 0, 0}},
        {"red", std::nullopt},
        {"#f00", std::nullopt},
        {"#f00f", std::nullopt},
        {"##ff0000", std::nullopt},
        {"#ff00zz", std::nullopt},
        {"#ff0000 0", std::nullopt},
        {"rgb(1,2,3)", std::nullopt},
        {"", std::nullopt},
        {"#ff00000", std::nullopt},
        {"#ff0000000", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProseMirrorRenderer::rgba(QString::fromUtf8(c.text)), c.expected) << c.text;
        // The QColor version must accept and refuse the same texts as the Rgba one.
        EXPECT_EQ(ProseMirrorRenderer::color(QString::fromUtf8(c.text)).has_value(), c.expected.has_value())
            << c.text;
    }
    // Alpha goes from 0x80 to 128 / 255 and must come back as 128, so the conversion may not lose
    // a step.
    const QColor half = *ProseMirrorRenderer::color(u"#FF000080");
    EXPECT_EQ(half.red(), 255);
    EXPECT_EQ(half.alpha(), 128);
}

TEST(NoteRenderer, DefaultStyleLeavesUncolouredRunsUncoloured)
{
    const ProseMirrorRenderer renderer;
    const NoteText text = renderer.render(PMNode::doc({para("a")}));
    ASSERT_EQ(text.runs.size(), 1u);
    EXPECT_FALSE(text.runs[0].attributes->foreground);
    NotePayload note;
    note.pm = PMNode::doc({para("a"), para("b")});
    // Rendering a whole payload and the static plainText must agree on the same document, so
    // either can be used for a note's text.
    EXPECT_EQ(renderer.render(note).plainText(), "a\nb");
    EXPECT_EQ(ProseMirrorRenderer::plainText(note.pm), "a\nb");
}

TEST(NoteRenderer, HostileNestingIsCutAtTheDepthLimit)
{
    // Built by moves: a braced list would copy the whole tree at every level.
    const auto wrap = [](const QString &type, PMNode child) {
        PMNode parent = node(type);
        // The content is optional and must be given a value before a child can be pushed into it.
        parent.content.emplace();
        parent.content->push_back(std::move(child));
        return parent;
    };
    PMNode tree = PMNode::textNode("deep");
    // Each step moves the tree built so far into a new parent, which leaves the text under 5000
    // wrappers.
    for (int i = 0; i < 5000; ++i)
        tree = wrap(QStringLiteral("wrap"), std::move(tree));
    PMNode doc = node("doc");
    doc.content.emplace();
    doc.content->push_back(PMNode::paragraph({PMNode::textNode("shallow")}));
    doc.content->push_back(std::move(tree));
    // The deep branch is dropped whole and the rest of the document still renders. No line feed
    // trails, because no second paragraph was reached.
    EXPECT_EQ(ProseMirrorRenderer(plainStyle()).render(doc).plainText(), "shallow");

    // Within the limit everything renders, inline as well as at block level.
    PMNode inlineTree = PMNode::textNode("in");
    // 200 levels must pass in inline content and, further down, among blocks, so the limit may not
    // be lowered below what these two trees need.
    for (int i = 0; i < 200; ++i)
        inlineTree = wrap(QStringLiteral("span"), std::move(inlineTree));
    EXPECT_EQ(ProseMirrorRenderer(plainStyle()).render(PMNode::paragraph({inlineTree})).plainText(), "in");
    PMNode blockTree = para("block");
    for (int i = 0; i < 200; ++i)
        blockTree = wrap(QStringLiteral("section"), std::move(blockTree));
    EXPECT_EQ(ProseMirrorRenderer(plainStyle()).render(PMNode::doc({blockTree})).plainText(), "block");
}

TEST(NoteRenderer, RunsWriteIntoADocumentAsPlainTextInTheirFormats)
{
    const ProseMirrorRenderer renderer({DS::note(21), Rgba::fromHex(0x2b2622)});
    // The texts look like HTML on purpose: they must arrive letter for letter, so the runs have to
    // be inserted as plain text and not parsed as markup.
    const PMNode doc =
        PMNode::doc({PMNode::paragraph({PMNode::textNode("<b>not bold</b>", {{PMMark::bold()}})}),
                     PMNode::paragraph({}), para("&amp;")});
    QTextDocument document;
    renderer.render(doc).writeTo(document);
    // The two line feeds between the paragraphs split the document into three blocks, the empty
    // middle one included.
    EXPECT_EQ(document.blockCount(), 3);
    EXPECT_EQ(document.toPlainText(), "<b>not bold</b>\n\n&amp;");
    const QTextBlock first = document.begin();
    EXPECT_TRUE(first.begin().fragment().charFormat().font().bold());
}
