/*
 * Flattens a tree of rich-text nodes into a list of styled runs, and loads such a list into a
 * QTextDocument. render starts the walk: appendBlocks deals with block level and hands a
 * paragraph's children to appendInline, and both send text through appendRun, where container
 * turns the marks into attributes. The output list and the needsBreak flag travel by reference
 * through the recursion, so line feeds fall correctly across nested blocks. Runs hold copies of
 * the style's font and colour, so a later setStyle does not change them.
 */
#include "prose_mirror_renderer.h"

#include "design/gui_color.h"

#include <QColor>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPen>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace quillet {

QString NoteText::plainText() const
{
    QString text;
    for (const NoteRun &run : runs)
        text += run.text;
    return text;
}

QTextCharFormat NoteText::format(const NoteRun &run)
{
    QTextCharFormat format;
    if (!run.attributes)
        return format;
    const NoteRunAttributes &a = *run.attributes;
    // FontPropertiesAll also writes the font's own underline and strike-out settings into the
    // format, so the two flags must be applied after this call or they would be overwritten.
    format.setFont(a.font, QTextCharFormat::FontPropertiesAll);
    if (a.foreground)
        format.setForeground(toQColor(*a.foreground));
    if (a.underline)
        format.setFontUnderline(true);
    if (a.strikethrough)
        format.setFontStrikeOut(true);
    if (a.emboldening > 0) {
        QPen outline(a.foreground ? toQColor(*a.foreground) : QColor(Qt::black), a.emboldening);
        // Round joins keep the widened outline from growing spikes at the sharp corners of
        // letters.
        outline.setJoinStyle(Qt::RoundJoin);
        format.setTextOutline(outline);
    }
    return format;
}

void NoteText::writeTo(QTextDocument &document) const
{
    document.clear();
    QTextCursor cursor(&document);
    for (const NoteRun &run : runs) {
        if (run.text.isEmpty())
            continue;
        // insertText never interprets markup; a line feed becomes a block break.
        cursor.insertText(run.text, format(run));
    }
}

ProseMirrorRenderer::Style ProseMirrorRenderer::Style::defaultStyle()
{
    return Style{QFontDatabase::systemFont(QFontDatabase::GeneralFont), std::nullopt};
}

ProseMirrorRenderer::ProseMirrorRenderer(Style style) : m_style(std::move(style)) {}

NoteText ProseMirrorRenderer::render(const PMNode &node) const
{
    NoteText out;
    bool needsBreak = false;
    if (node.type == QLatin1String("doc")) {
        if (node.content)
            appendBlocks(*node.content, out, needsBreak, 1);
    } else {
        // A root that is not a "doc" is copied into a one-element list, so a lone paragraph or
        // text node takes the same path as a whole document.
        appendBlocks({node}, out, needsBreak, 0);
    }
    return out;
}

NoteText ProseMirrorRenderer::render(const NotePayload &note) const
{
    return render(note.pm);
}

QString ProseMirrorRenderer::plainText(const PMNode &node)
{
    return node.plainText();
}

// needsBreak means that a paragraph has already been written. The feed goes in before the next
// paragraph, not after the last, so the text has no trailing feed: paragraphs "a", empty and "b"
// give "a\n\nb".
void ProseMirrorRenderer::appendBlocks(const std::vector<PMNode> &blocks, NoteText &out, bool &needsBreak,
                                       int depth) const
{
    // A node list at depth 256 is still handled; one at 257 is dropped with all below it.
    // appendInline carries on the same count.
    if (depth > maxDepth)
        return;
    for (const PMNode &node : blocks) {
        if (node.type == QLatin1String("doc")) {
            if (node.content)
                appendBlocks(*node.content, out, needsBreak, depth + 1);
        } else if (node.type == QLatin1String("paragraph")) {
            if (needsBreak)
                out.runs.push_back(NoteRun{QStringLiteral("\n"), std::nullopt});
            if (node.content) {
                for (const PMNode &child : *node.content)
                    appendInline(child, out, depth + 1);
            }
            // Set for an empty paragraph too, so that it still shows as a blank line.
            needsBreak = true;
        } else if (node.type == QLatin1String("text")) {
            appendRun(node, out);
        } else {
            // An unknown block gives its own text first, then its children as blocks, so
            // paragraphs inside it still start on new lines.
            appendRun(node, out);
            if (node.content)
                appendBlocks(*node.content, out, needsBreak, depth + 1);
        }
    }
}

void ProseMirrorRenderer::appendInline(const PMNode &node, NoteText &out, int depth) const
{
    if (depth > maxDepth)
        return;
    // A node's text comes before that of its children, and no feed is added at this level. Marks
    // are read from the node itself and not inherited from its parent.
    appendRun(node, out);
    if (node.content) {
        for (const PMNode &child : *node.content)
            appendInline(child, out, depth + 1);
    }
}

void ProseMirrorRenderer::appendRun(const PMNode &node, NoteText &out) const
{
    if (!node.text || node.text->isEmpty())
        return;
    // A shared empty list lets both arms of the conditional yield a reference, so the marks are
    // not copied.
    static const std::vector<PMMark> noMarks;
    out.runs.push_back(NoteRun{*node.text, container(node.marks ? *node.marks : noMarks)});
}

NoteRunAttributes ProseMirrorRenderer::container(const std::vector<PMMark> &marks) const
{
    bool bold = false;
    bool italic = false;
    NoteRunAttributes attributes;
    attributes.foreground = m_style.defaultColor;
    // Marks only switch things on, so a repeated one does no harm. For colour the last valid mark
    // wins; an unreadable one leaves the colour found before it.
    for (const PMMark &mark : marks) {
        const QString &type = mark.type;
        if (type == QLatin1String("bold")) {
            bold = true;
            attributes.intent |= InlineIntent::stronglyEmphasized;
        } else if (type == QLatin1String("italic")) {
            italic = true;
            attributes.intent |= InlineIntent::emphasized;
        } else if (type == QLatin1String("underline")) {
            attributes.underline = true;
        } else if (type == QLatin1String("strike")) {
            attributes.strikethrough = true;
            attributes.intent |= InlineIntent::strikethrough;
        } else if (type == QLatin1String("textColor") && mark.attrs) {
            const auto entry = mark.attrs->find(QStringLiteral("color"));
            if (entry == mark.attrs->end())
                continue;
            if (const std::optional<QString> hex = entry->second.stringValue()) {
                if (const std::optional<Rgba> colour = rgba(*hex))
                    attributes.foreground = colour;
            }
        }
    }
    attributes.font = m_style.baseFont;
    if (bold && attributes.font.weight() >= QFont::Bold) {
        // No heavier cut to take: a stroke a twentieth of the size wide
        // thickens each stem by about that much, as a bold cut would.
        const QFontInfo face(attributes.font);
        // QFontInfo gives a pixel size even if the font was set in points. A 40 pixel face gets a
        // stroke of 2; a 10 pixel one would get 0.5 and is raised to 1.
        attributes.emboldening = std::max(1.0, face.pixelSize() / 20.0);
    } else if (bold) {
        attributes.font.setBold(true);
    }
    if (italic)
        attributes.font.setItalic(true);
    return attributes;
}

std::optional<Rgba> ProseMirrorRenderer::rgba(QStringView hex)
{
    QStringView digits = hex.trimmed();
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    // Eight digits fill the 32 bits of value exactly, so checking the length first rules out
    // overflow.
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        std::uint32_t nibble = 0;
        if (u >= u'0' && u <= u'9')
            nibble = u - u'0';
        else if (u >= u'a' && u <= u'f')
            nibble = 10 + (u - u'a');
        else if (u >= u'A' && u <= u'F')
            nibble = 10 + (u - u'A');
        else
            return std::nullopt;
        value = (value << 4) | nibble;
    }
    // Picks one byte and maps it to 0 … 1: "#FF8000" gives value 0xFF8000, so red 1.0, green 128 /
    // 255 (about 0.502), blue 0, and alpha is set to 1.
    const auto byte = [&](int shift) { return double((value >> shift) & 0xffU) / 255.0; };
    if (digits.size() == 6)
        return Rgba{byte(16), byte(8), byte(0), 1.0};
    return Rgba{byte(24), byte(16), byte(8), byte(0)};
}

std::optional<QColor> ProseMirrorRenderer::color(QStringView hex)
{
    if (const std::optional<Rgba> components = rgba(hex))
        return toQColor(*components);
    return std::nullopt;
}

} // namespace quillet
