/*
 * Replays a list of key presses onto a copy of a document, with the caret fixed at its end. The
 * loop in typed sorts each key into commit, mark, ignored or editing, and Caret applies the edits
 * to the last paragraph. Caret also carries the marks for the next text, which mark keys change
 * and which are read again from the document after a deletion.
 */
#include "keys_at_end.h"

#include <QKeyEvent>

#include <algorithm>

namespace quillet::KeysAtEnd {

namespace {

using Marks = std::vector<PMMark>;

bool isCommitKey(const QKeyEvent &key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           key.modifiers().testFlag(Qt::ControlModifier);
}

Marks marksOf(const PMNode &text)
{
    return text.marks.value_or(Marks{});
}

// The page's writing state at the caret, at the document's end.
class Caret {
public:
    // Leaves the document with at least one block, which lastRuns and marksBefore rely on when
    // they take the last one. The marks are read only after that.
    explicit Caret(PMNode document) : m_doc(std::move(document))
    {
        if (!m_doc.content)
            m_doc.content.emplace();
        if (m_doc.content->empty())
            m_doc.content->push_back(PMNode::paragraph({}));
        m_marks = marksBefore();
    }

    PMNode document() const { return m_doc; }

    // Extends the last run when its marks equal the current ones, else starts a new run. Typing a,
    // Ctrl+B, b after plain text adds a to the plain run and puts b in a bold one.
    void type(const QString &text)
    {
        std::vector<PMNode> &runs = lastRuns();
        PMNode *last = runs.empty() ? nullptr : &runs.back();
        if (last && last->kind() == PMNode::Kind::text && last->text && marksOf(*last) == m_marks)
            *last->text += text;
        else
            runs.push_back(PMNode::textNode(text, m_marks.empty() ? std::nullopt : std::optional(m_marks)));
    }

    void newParagraph()
    {
        // As the page writes an empty paragraph: with no content at all.
        PMNode paragraph;
        paragraph.type = QStringLiteral("paragraph");
        m_doc.content->push_back(std::move(paragraph));
        m_marks.clear(); // a new paragraph starts with none
    }

    void backspace()
    {
        std::vector<PMNode> &runs = lastRuns();
        // The text run before the caret loses its last character (a whole
        // code point: the page takes a letter's accent back on its own).
        while (!runs.empty()) {
            PMNode &last = runs.back();
            // Runs with no character to give are dropped, and the search goes on to the run
            // before.
            if (last.kind() != PMNode::Kind::text || !last.text || last.text->isEmpty()) {
                runs.pop_back();
                continue;
            }
            const qsizetype size = last.text->size();
            // A character outside the basic plane takes two UTF-16 units; removing just one would
            // leave half a surrogate pair.
            const bool pair = size >= 2 && last.text->at(size - 1).isLowSurrogate() &&
                              last.text->at(size - 2).isHighSurrogate();
            last.text->chop(pair ? 2 : 1);
            if (last.text->isEmpty())
                runs.pop_back();
            // An emptied paragraph goes back to having no content, the same form newParagraph
            // writes.
            if (runs.empty())
                m_doc.content->back().content.reset();
            // Marks toggled but not yet typed with are lost here; the text now before the caret
            // decides.
            m_marks = marksBefore();
            return;
        }
        // At a paragraph's start: joined to the one before.
        if (m_doc.content->size() > 1) {
            // The last paragraph is empty by now, so removing it puts the caret at the end of the
            // one before. A sole paragraph is kept.
            m_doc.content->pop_back();
            m_marks = marksBefore();
        }
    }

    // Marks are matched by type alone. A new one goes before the first of higher rank, so the same
    // marks turned on in a different order give the same list, and type can compare lists directly
    // to join runs.
    void toggle(PMMark mark)
    {
        const auto same = std::find_if(m_marks.begin(), m_marks.end(),
                                       [&](const PMMark &each) { return each.type == mark.type; });
        if (same != m_marks.end()) {
            m_marks.erase(same);
            return;
        }
        // In the order the page ranks its marks.
        const auto rank = [](const PMMark &each) {
            return int(each.kind().value_or(PMMark::Kind::textColor));
        };
        const auto at = std::find_if(m_marks.begin(), m_marks.end(),
                                     [&](const PMMark &each) { return rank(each) > rank(mark); });
        m_marks.insert(at, std::move(mark));
    }

private:
    // Creates the content on demand, since an empty paragraph may have none. The reference is good
    // only until paragraphs are added or removed.
    std::vector<PMNode> &lastRuns()
    {
        PMNode &paragraph = m_doc.content->back();
        if (!paragraph.content)
            paragraph.content.emplace();
        return *paragraph.content;
    }

    Marks marksBefore() const
    {
        const PMNode &paragraph = m_doc.content->back();
        return !paragraph.content || paragraph.content->empty() ? Marks{}
                                                                : marksOf(paragraph.content->back());
    }

    PMNode m_doc;
    Marks m_marks;
};

std::optional<PMMark> markKey(const QKeyEvent &key)
{
    // Other modifiers, such as the keypad flag, are masked out so they do not spoil the exact
    // comparison. Ctrl+Shift+B is therefore no mark key.
    const Qt::KeyboardModifiers mods =
        key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    if (mods == Qt::ControlModifier) {
        switch (key.key()) {
        case Qt::Key_B:
            return PMMark::bold();
        case Qt::Key_I:
            return PMMark::italic();
        case Qt::Key_U:
            return PMMark::underline();
        default:
            return std::nullopt;
        }
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key.key() == Qt::Key_X)
        return PMMark::strike();
    return std::nullopt;
}

} // namespace

PMNode typed(const PMNode &document, const std::vector<const QKeyEvent *> &keys)
{
    Caret caret(document);
    bool changed = false;
    for (const QKeyEvent *key : keys) {
        if (key->type() != QEvent::KeyPress)
            continue;
        // Tested before the modifier check below, which would skip Ctrl+Return and let later keys
        // be typed.
        if (isCommitKey(*key))
            break;
        // Also ahead of that check, since mark keys hold Ctrl. A toggle alone does not count as a
        // change, because it alters no text.
        if (const std::optional<PMMark> mark = markKey(*key)) {
            caret.toggle(*mark);
            continue;
        }
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            continue;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            caret.newParagraph();
            changed = true;
        } else if (key->key() == Qt::Key_Backspace) {
            caret.backspace();
            changed = true;
        } else if (const QString text = key->text();
                   !text.isEmpty() &&
                   std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); })) {
            caret.type(text);
            changed = true;
        }
    }
    // Without an edit the caller gets its document back as it was, without the paragraph Caret may
    // have added.
    return changed ? caret.document() : document;
}

} // namespace quillet::KeysAtEnd
