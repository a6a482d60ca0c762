#pragma once

#include "core/model/note_payload.h"
#include "core/model/pm_node.h"
#include "design/rgba.h"

#include <QFont>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>

#include <optional>
#include <vector>

class QColor;
class QTextDocument;

namespace quillet {

// The inline presentation bits a run can carry (the encoding the note
// composer on the other side shares).
namespace InlineIntent {
inline constexpr int emphasized = 1;
inline constexpr int stronglyEmphasized = 2;
inline constexpr int strikethrough = 32;
} // namespace InlineIntent

// What one run of a note's text looks like.
struct NoteRunAttributes {
    QFont font;
    std::optional<Rgba> foreground;
    bool underline = false;
    bool strikethrough = false;
    int intent = 0; // InlineIntent bits; 0 when none is set
    // Bold asked of a face that is bold already (the note's hand has only
    // its bold cut): the glyphs are drawn heavier by an outline of their
    // own colour, this wide in pixels.
    double emboldening = 0;

    bool operator==(const NoteRunAttributes &) const = default;
};

// One run of text; the line feeds between paragraphs carry no attributes.
struct NoteRun {
    QString text;
    std::optional<NoteRunAttributes> attributes;

    bool operator==(const NoteRun &) const = default;
};

// A note's text as styled runs, in order.
struct NoteText {
    std::vector<NoteRun> runs;

    QString plainText() const;
    // The character format of a run for Qt's text layout; an empty format
    // (which takes the document's default font) for a run without attributes.
    static QTextCharFormat format(const NoteRun &run);
    // Replaces the document's content with these runs, as plain text in their
    // formats: nothing in a run is ever read as markup.
    void writeTo(QTextDocument &document) const;
};

// Turns a note's rich-text document into styled runs. Only "doc",
// "paragraph" and "text" nodes and the marks bold, italic, underline, strike
// and textColor mean something; everything else keeps its text or is skipped,
// never reported. Pure: it keeps nothing between calls.
class ProseMirrorRenderer {
public:
    struct Style {
        QFont baseFont;
        // The colour of text without a valid colour mark; none leaves such
        // runs uncoloured so they take the colour of wherever they are drawn.
        std::optional<Rgba> defaultColor;

        static Style defaultStyle();
    };

    // The document comes from the other person's computer: nesting deeper
    // than this is skipped, so a hostile tree cannot exhaust the stack.
    static constexpr int maxDepth = 256;

    explicit ProseMirrorRenderer(Style style = Style::defaultStyle());

    const Style &style() const { return m_style; }
    void setStyle(Style style) { m_style = std::move(style); }

    NoteText render(const PMNode &node) const;
    NoteText render(const NotePayload &note) const;
    static QString plainText(const PMNode &node);

    // "RRGGBB" or "RRGGBBAA" (one optional leading "#", white space around
    // it trimmed); nothing for any other text, short forms and names included.
    static std::optional<Rgba> rgba(QStringView hex);
    static std::optional<QColor> color(QStringView hex);

    // The attributes of a run carrying `marks`, in order.
    NoteRunAttributes container(const std::vector<PMMark> &marks) const;

private:
    void appendBlocks(const std::vector<PMNode> &blocks, NoteText &out, bool &needsBreak, int depth) const;
    void appendInline(const PMNode &node, NoteText &out, int depth) const;
    void appendRun(const PMNode &node, NoteText &out) const;

    Style m_style;
};

} // namespace quillet
