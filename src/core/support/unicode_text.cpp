#include "unicode_text.h"

#include <optional>
#include <utility>

#include <QHashFunctions>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace quillet::UnicodeText {

namespace {

// Below U+0300 nothing composes or decomposes, so such text is already canonical
// and the (costly) normalisation can be skipped.
bool isTriviallyCanonical(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x0300)
            return false;
    }
    return true;
}

// The code point starting at `i` and its length in code units; a lone
// surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

// The code point ending just before `end` and its length in code units.
std::pair<char32_t, qsizetype> codePointBefore(QStringView text, qsizetype end)
{
    const QChar c = text[end - 1];
    if (c.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return {QChar::surrogateToUcs4(text[end - 2], c), 2};
    return {c.unicode(), 1};
}

// The code points of one user-perceived character: the first, and whether all
// the others are combining marks (so the class of the first decides).
struct CharacterShape {
    char32_t first = 0;
    bool restAreMarks = false;
};

std::optional<CharacterShape> shapeOf(QStringView character)
{
    if (character.isEmpty())
        return std::nullopt;
    const auto [first, length] = codePointAt(character, 0);
    CharacterShape shape{first, true};
    for (qsizetype i = length; i < character.size();) {
        const auto [c, size] = codePointAt(character, i);
        const auto category = u_charType(static_cast<UChar32>(c));
        if (category != U_NON_SPACING_MARK && category != U_ENCLOSING_MARK &&
            category != U_COMBINING_SPACING_MARK)
            shape.restAreMarks = false;
        i += size;
    }
    return shape;
}

// Grapheme boundaries of `text`, the first being 0 and the last its length.
template <class Visit> void forEachCharacter(const QString &text, Visit visit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end <= start)
            continue;
        if (!visit(start, end))
            return;
        start = end;
    }
}

} // namespace

QString canonical(const QString &text)
{
    if (isTriviallyCanonical(text))
        return text;
    return text.normalized(QString::NormalizationForm_C);
}

bool equal(const QString &lhs, const QString &rhs)
{
    if (lhs == rhs)
        return true;
    if (isTriviallyCanonical(lhs) && isTriviallyCanonical(rhs))
        return false;
    return canonical(lhs) == canonical(rhs);
}

size_t hash(const QString &text, size_t seed)
{
    return ::qHash(canonical(text), seed);
}

bool isTrimmable(char32_t codePoint)
{
    switch (codePoint) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
    }
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Work in code points so that a surrogate pair is never split.
    while (begin < end) {
        const auto [c, size] = codePointAt(text, begin);
        if (!isTrimmable(c))
            break;
        begin += size;
    }
    while (end > begin) {
        const auto [c, size] = codePointBefore(text, end);
        if (!isTrimmable(c))
            break;
        end -= size;
    }
    if (begin == 0 && end == text.size())
        return text;
    return text.sliced(begin, end - begin);
}

qsizetype characterCount(const QString &text)
{
    qsizetype count = 0;
    forEachCharacter(text, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString leadingCharacters(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    qsizetype kept = 0;
    qsizetype cut = text.size();
    forEachCharacter(text, [&](qsizetype, qsizetype end) {
        if (++kept < count)
            return true;
        cut = end;
        return false;
    });
    return cut == text.size() ? text : text.first(cut);
}

QStringList characters(const QString &text)
{
    QStringList result;
    forEachCharacter(text, [&](qsizetype start, qsizetype end) {
        result.append(text.sliced(start, end - start));
        return true;
    });
    return result;
}

bool isLowercaseLetter(QStringView character)
{
    const auto shape = shapeOf(character);
    if (!shape || !shape->restAreMarks)
        return false;
    const auto c = static_cast<UChar32>(shape->first);
    return u_isalpha(c) && u_isULowercase(c);
}

bool isNumber(QStringView character)
{
    const auto shape = shapeOf(character);
    if (!shape || !shape->restAreMarks)
        return false;
    return u_getNumericValue(static_cast<UChar32>(shape->first)) != U_NO_NUMERIC_VALUE;
}

} // namespace quillet::UnicodeText
