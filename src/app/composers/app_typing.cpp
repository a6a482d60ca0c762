/*
 * Replays recorded editing actions on a document without the page. typedWithCaret loads the start
 * into an Editor, which flattens each paragraph into a row of code points with their marks, so
 * that a caret is a pair of indexes and edits are changes to vectors. The actions are applied in
 * order until a commit or cancel, each on the selection the one before left. Marks toggled at a
 * bare caret wait in m_stored until text takes them or another edit or move drops them. At the end
 * the rows are joined again into runs of equal marks.
 */
#include "app_typing.h"

#include "app/composers/note_journal.h"

#include <QRegularExpression>

#include <algorithm>

namespace quillet::AppTyping {

namespace {

using Marks = std::vector<PMMark>;

// One code point of a paragraph's text, with its marks.
struct Cell {
    // One UTF-16 unit, or two for a surrogate pair, so sizes must be summed wherever a position is
    // counted in UTF-16.
    QString unit;
    Marks marks;
};
using Paragraph = std::vector<Cell>;

// A gap between cells: cell 0 stands before the first one, cell size() after the last. The
// paragraph is declared first because the defaulted ordering compares in declaration order, which
// makes min and max follow the document.
struct Point {
    size_t paragraph = 0;
    size_t cell = 0;
    friend bool operator==(const Point &, const Point &) = default;
    friend auto operator<=>(const Point &, const Point &) = default;
};

bool isTextKind(const PMNode &node)
{
    return node.kind() == PMNode::Kind::text && node.text;
}

// The note's document as the page holds it, with a selection in it.
class Editor {
public:
    explicit Editor(const Start &start)
    {
        if (start.document.content)
            for (const PMNode &node : *start.document.content)
                m_paragraphs.push_back(cellsOf(node));
        // An empty document still gets one paragraph, because end, step and marksAt index the rows
        // without asking whether there are any. The edits below keep at least one.
        if (m_paragraphs.empty())
            m_paragraphs.emplace_back();
        m_head = start.head ? pointAt(*start.head) : end();
        m_anchor = start.anchor ? pointAt(*start.anchor) : m_head;
        m_stored = start.storedMarks;
    }

    PMNode document() const
    {
        std::vector<PMNode> paragraphs;
        for (const Paragraph &cells : m_paragraphs) {
            PMNode paragraph;
            paragraph.type = QStringLiteral("paragraph");
            for (const Cell &cell : cells) {
                if (!paragraph.content)
                    paragraph.content.emplace();
                std::vector<PMNode> &runs = *paragraph.content;
                // A cell joins the run before it when their marks are equal, order included. This
                // is why with() keeps marks in a fixed order: the same marks in another order
                // would start a new run.
                if (!runs.empty() && runs.back().marks.value_or(Marks{}) == cell.marks)
                    *runs.back().text += cell.unit;
                else
                    runs.push_back(PMNode::textNode(
                        cell.unit, cell.marks.empty() ? std::nullopt : std::optional(cell.marks)));
            }
            paragraphs.push_back(std::move(paragraph));
        }
        return PMNode::doc(std::move(paragraphs));
    }

    // Where the caret stands in the document's plain text (paragraphs one
    // line each), when nothing is selected.
    std::optional<int> caret() const
    {
        if (m_anchor != m_head)
            return std::nullopt;
        // With paragraphs "ab" and "c" and the caret before the "c", the offset is 2 for the text
        // plus 1 for the break, so 3.
        qsizetype offset = 0;
        for (size_t i = 0; i < m_head.paragraph; ++i) {
            for (const Cell &cell : m_paragraphs[i])
                offset += cell.unit.size();
            ++offset; // the line break
        }
        for (size_t i = 0; i < m_head.cell; ++i)
            offset += m_paragraphs[m_head.paragraph][i].unit.size();
        return int(offset);
    }

    void type(const QString &text)
    {
        // Read before insert removes the selection, so replacement text is marked like the text
        // before the selection, or like the paragraph's first cell when the selection starts
        // there.
        const Marks marks = m_stored.value_or(marksAt(from()));
        insert(text, marks);
    }

    void paste(const QString &text)
    {
        // As the page reads plain text: lines become paragraphs, with the
        // marks of the text where they go.
        static const QRegularExpression lineBreaks(QStringLiteral("(?:\r\n?|\n)+"));
        // A run of breaks counts as one, so "a", two line breaks and "b" give two paragraphs with
        // no empty one between.
        const QStringList lines = text.split(lineBreaks);
        removeSelection();
        const Marks marks = marksAt(m_head);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                split();
            insertCells(lines[i], marks);
        }
        m_stored.reset();
    }

    void enter()
    {
        removeSelection();
        split();
        m_stored.reset();
    }

    void erase(int direction)
    {
        if (m_anchor != m_head) {
            removeSelection();
            m_stored.reset();
            return;
        }
        // With a bare caret, one step is selected and then removed, so at a paragraph's edge the
        // step is the break and the two paragraphs join. At the document's edge nothing happens
        // and stored marks stay.
        const std::optional<Point> other = step(m_head, direction);
        if (!other)
            return;
        m_anchor = *other;
        removeSelection();
        m_stored.reset();
    }

    void arrow(int direction, bool extend)
    {
        // Without Shift, a selection collapses to its edge on the arrow's side and the caret moves
        // no further.
        Point target;
        if (!extend && m_anchor != m_head)
            target = direction < 0 ? from() : to();
        else
            target = step(m_head, direction).value_or(m_head);
        select(extend ? m_anchor : target, target);
    }

    void jump(bool toEnd, bool extend)
    {
        const Point target = toEnd ? end() : Point{};
        select(extend ? m_anchor : target, target);
    }

    void selectAll() { select(Point{}, end()); }

    void cut()
    {
        if (m_anchor == m_head)
            return;
        removeSelection();
        m_stored.reset();
    }

    void toggle(PMMark mark)
    {
        if (m_anchor != m_head) {
            // Over a selection: off for all of it when any of it has it.
            const bool anyHas = anyCell([&](const Cell &cell) { return has(cell.marks, mark.type); });
            // anyHas is settled before the first change, so a selection of bold "ab" and plain "c"
            // loses bold throughout, and the next toggle makes all three bold.
            forEachCell([&](Cell &cell) {
                cell.marks = anyHas ? without(cell.marks, mark.type) : with(cell.marks, mark);
            });
            return;
        }
        // Starts from marks already waiting, so several toggles add up. The result is stored even
        // when empty: an empty list makes the next text plain, while no list means the marks
        // around the caret.
        Marks marks = m_stored.value_or(marksAt(m_head));
        m_stored = has(marks, mark.type) ? without(marks, mark.type) : with(marks, mark);
    }

    void color(const std::optional<QString> &hex)
    {
        // Marks are matched by type alone, so a new hex replaces the old colour rather than
        // joining it, and no hex just takes the colour off.
        const QString type = QStringLiteral("textColor");
        if (m_anchor != m_head) {
            forEachCell([&](Cell &cell) {
                cell.marks = hex ? with(without(cell.marks, type), PMMark::textColor(*hex))
                                 : without(cell.marks, type);
            });
            return;
        }
        Marks marks = without(m_stored.value_or(marksAt(m_head)), type);
        m_stored = hex ? with(marks, PMMark::textColor(*hex)) : marks;
    }

private:
    static Paragraph cellsOf(const PMNode &paragraph)
    {
        Paragraph cells;
        if (!paragraph.content)
            return cells;
        for (const PMNode &run : *paragraph.content) {
            if (!isTextKind(run))
                continue;
            const Marks marks = run.marks.value_or(Marks{});
            const QString &text = *run.text;
            for (qsizetype i = 0; i < text.size(); ++i) {
                // A high surrogate is kept with the low one after it, so that a step or an erasure
                // takes both; a lone surrogate becomes a cell of its own.
                const bool pair =
                    text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
                cells.push_back({text.mid(i, pair ? 2 : 1), marks});
                if (pair)
                    ++i;
            }
        }
        return cells;
    }

    // A page position (counted in UTF-16 units, each paragraph's edges one
    // more) as a point; positions between paragraphs go to the nearer text.
    Point pointAt(int position) const
    {
        int start = 0;
        for (size_t p = 0; p < m_paragraphs.size(); ++p) {
            // Text starts one past its paragraph's opening edge: with "ab" first, the next
            // paragraph opens at 4 and its text at 5. Position 3 is the end of "ab"; position 4
            // gives an offset of -1 in the second paragraph and is clamped to its start.
            int offset = position - start - 1;
            int units = 0;
            for (const Cell &cell : m_paragraphs[p])
                units += int(cell.unit.size());
            // The last paragraph takes whatever is left, so a position past the document's end
            // becomes the end of its text.
            if (offset <= units || p + 1 == m_paragraphs.size()) {
                offset = std::clamp(offset, 0, units);
                size_t cell = 0;
                // A position inside a surrogate pair lands after the pair, since the whole cell is
                // counted.
                for (int at = 0; cell < m_paragraphs[p].size() && at < offset; ++cell)
                    at += int(m_paragraphs[p][cell].unit.size());
                return {p, cell};
            }
            start += units + 2;
        }
        return end();
    }

    Point end() const { return {m_paragraphs.size() - 1, m_paragraphs.back().size()}; }
    Point from() const { return std::min(m_anchor, m_head); }
    Point to() const { return std::max(m_anchor, m_head); }

    // One code point on, or across a paragraph break; none at the document's edge.
    std::optional<Point> step(Point at, int direction) const
    {
        if (direction < 0) {
            if (at.cell > 0)
                return Point{at.paragraph, at.cell - 1};
            if (at.paragraph == 0)
                return std::nullopt;
            return Point{at.paragraph - 1, m_paragraphs[at.paragraph - 1].size()};
        }
        if (at.cell < m_paragraphs[at.paragraph].size())
            return Point{at.paragraph, at.cell + 1};
        if (at.paragraph + 1 == m_paragraphs.size())
            return std::nullopt;
        return Point{at.paragraph + 1, 0};
    }

    void select(Point anchor, Point head)
    {
        // Selecting the same place again, as an arrow at the document's edge does, keeps the
        // stored marks.
        if (anchor != m_anchor || head != m_head)
            m_stored.reset(); // as the page: a new selection takes no stored marks
        m_anchor = anchor;
        m_head = head;
    }

    // The marks of the text before a point, or after it at a paragraph's start.
    Marks marksAt(Point at) const
    {
        const Paragraph &cells = m_paragraphs[at.paragraph];
        // An empty paragraph has no neighbour to take marks from, so text typed there is plain
        // unless marks were toggled first.
        if (cells.empty())
            return {};
        return at.cell > 0 ? cells[at.cell - 1].marks : cells.front().marks;
    }

    void removeSelection()
    {
        const Point a = from(), b = to();
        if (a == b)
            return;
        Paragraph &first = m_paragraphs[a.paragraph];
        // The tail is copied before anything is erased, because both ends may lie in one
        // paragraph: taking "b" out of "abc" puts "c" aside, shortens the row to "a" and appends
        // the "c" again.
        Paragraph tail(m_paragraphs[b.paragraph].begin() + qsizetype(b.cell), m_paragraphs[b.paragraph].end());
        first.erase(first.begin() + qsizetype(a.cell), first.end());
        first.insert(first.end(), tail.begin(), tail.end());
        // Drops the paragraphs after the first, up to and including the one where the selection
        // ends; within one paragraph the range is empty. The first stays, so one row is left even
        // when everything is removed.
        m_paragraphs.erase(m_paragraphs.begin() + qsizetype(a.paragraph) + 1,
                           m_paragraphs.begin() + qsizetype(b.paragraph) + 1);
        m_anchor = m_head = a;
    }

    void insert(const QString &text, const Marks &marks)
    {
        removeSelection();
        insertCells(text, marks);
        m_stored.reset();
    }

    void insertCells(const QString &text, const Marks &marks)
    {
        // Goes through a throwaway paragraph so that typed text is cut into cells by the same rule
        // as the loaded document.
        Paragraph cells = cellsOf(PMNode::paragraph({PMNode::textNode(text)}));
        for (Cell &cell : cells)
            cell.marks = marks;
        Paragraph &paragraph = m_paragraphs[m_head.paragraph];
        paragraph.insert(paragraph.begin() + qsizetype(m_head.cell), cells.begin(), cells.end());
        m_head.cell += cells.size();
        m_anchor = m_head;
    }

    void split()
    {
        Paragraph &paragraph = m_paragraphs[m_head.paragraph];
        // The rest of the row is taken out before the new row is inserted, as the insertion may
        // reallocate m_paragraphs and leave this reference dangling.
        Paragraph after(paragraph.begin() + qsizetype(m_head.cell), paragraph.end());
        paragraph.erase(paragraph.begin() + qsizetype(m_head.cell), paragraph.end());
        m_paragraphs.insert(m_paragraphs.begin() + qsizetype(m_head.paragraph) + 1, std::move(after));
        m_head = m_anchor = Point{m_head.paragraph + 1, 0};
    }

    // Visits the selected cells, the end point excluded, and paragraphs between the first and the
    // last in full. A break has no cell, so a selection holding nothing but a break is not
    // changed.
    template <typename F> void forEachCell(F &&each)
    {
        const Point a = from(), b = to();
        for (size_t p = a.paragraph; p <= b.paragraph; ++p) {
            Paragraph &cells = m_paragraphs[p];
            const size_t first = p == a.paragraph ? a.cell : 0;
            const size_t last = p == b.paragraph ? b.cell : cells.size();
            for (size_t c = first; c < last; ++c)
                each(cells[c]);
        }
    }

    template <typename F> bool anyCell(F &&test)
    {
        bool any = false;
        forEachCell([&](Cell &cell) { any = any || test(cell); });
        return any;
    }

    static bool has(const Marks &marks, const QString &type)
    {
        return std::any_of(marks.begin(), marks.end(), [&](const PMMark &mark) { return mark.type == type; });
    }

    static Marks without(Marks marks, const QString &type)
    {
        marks.erase(std::remove_if(marks.begin(), marks.end(),
                                   [&](const PMMark &mark) { return mark.type == type; }),
                    marks.end());
        return marks;
    }

    // In the order the page ranks its marks.
    static Marks with(Marks marks, PMMark mark)
    {
        // A mark of the same type is taken out first, so the result holds the type once. The new
        // mark goes before the first that ranks higher, the rank being the kind's enum value; a
        // mark of unknown kind ranks with the text colour.
        marks = without(std::move(marks), mark.type);
        const auto rank = [](const PMMark &each) { return int(each.kind().value_or(PMMark::Kind::textColor)); };
        const auto at = std::find_if(marks.begin(), marks.end(),
                                     [&](const PMMark &each) { return rank(each) > rank(mark); });
        marks.insert(at, std::move(mark));
        return marks;
    }

    std::vector<Paragraph> m_paragraphs;
    // The end that stays put while Shift extends. It may lie after the head; from and to give the
    // two in document order.
    Point m_anchor;
    Point m_head;
    std::optional<Marks> m_stored;
};

std::optional<PMMark> markNamed(const QString &name)
{
    if (name == u"bold")
        return PMMark::bold();
    if (name == u"italic")
        return PMMark::italic();
    if (name == u"underline")
        return PMMark::underline();
    if (name == u"strike")
        return PMMark::strike();
    return std::nullopt;
}

} // namespace

PMNode typed(const Start &start, const std::vector<QJsonObject> &actions)
{
    return typedWithCaret(start, actions).document;
}

Typed typedWithCaret(const Start &start, const std::vector<QJsonObject> &actions)
{
    Editor editor(start);
    // Set by the editing actions, not by moves or selecting. The rebuilt document holds just
    // paragraphs and text runs, so without an edit the start's document is returned as it came.
    bool changed = false;
    for (const QJsonObject &action : actions) {
        if (NoteJournal::isCommit(action) || NoteJournal::isCancel(action))
            break;
        const QString kind = action.value(QStringLiteral("do")).toString();
        const QString key = action.value(QStringLiteral("key")).toString();
        const bool shift = action.value(QStringLiteral("shift")).toBool();
        const bool ctrl = action.value(QStringLiteral("ctrl")).toBool();
        if (kind == u"text") {
            editor.type(action.value(QStringLiteral("text")).toString());
            changed = true;
        } else if (kind == u"paste") {
            editor.paste(action.value(QStringLiteral("text")).toString());
            changed = true;
        } else if (kind == u"mark") {
            if (const std::optional<PMMark> mark = markNamed(action.value(QStringLiteral("mark")).toString()))
                editor.toggle(*mark);
            changed = true;
        } else if (kind == u"color") {
            const QJsonValue hex = action.value(QStringLiteral("hex"));
            editor.color(hex.isString() ? std::optional(hex.toString()) : std::nullopt);
            changed = true;
        } else if (kind == u"selectAll") {
            editor.selectAll();
        } else if (kind == u"cut") {
            editor.cut();
            changed = true;
        } else if (kind == u"key") {
            // With Ctrl held, Backspace, Delete and the arrows match no branch and do nothing,
            // while Home and End count only with Ctrl.
            if (key == u"Enter") {
                editor.enter();
                changed = true;
            } else if ((key == u"Backspace" || key == u"Delete") && !ctrl) {
                editor.erase(key == u"Backspace" ? -1 : 1);
                changed = true;
            } else if ((key == u"ArrowLeft" || key == u"ArrowRight") && !ctrl) {
                editor.arrow(key == u"ArrowLeft" ? -1 : 1, shift);
            } else if ((key == u"Home" || key == u"End") && ctrl) {
                editor.jump(key == u"End", shift);
            }
        }
    }
    return {changed ? editor.document() : start.document, editor.caret()};
}

} // namespace quillet::AppTyping
