#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>

namespace quillet {

// Text that the two computers exchange may arrive composed or decomposed ("é" as one
// code point or as "e" plus a combining accent). Values compare such texts as
// equal while keeping the original text for writing, so nothing is rewritten on
// its way through.
namespace UnicodeText {

// The canonical (NFC) form used for comparing and hashing.
QString canonical(const QString &text);

// True when the two texts are canonically equivalent.
bool equal(const QString &lhs, const QString &rhs);

// A hash that agrees with equal(): canonically equivalent texts hash alike.
size_t hash(const QString &text, size_t seed = 0);

// ---- trimming --------------------------------------------------------------

// The white space and line breaks that names, labels and tokens lose at their
// ends: the tab, every space separator (general category Zs), U+000A to U+000D,
// U+0085, U+2028 and U+2029.
bool isTrimmable(char32_t codePoint);

// `text` without trimmable code points at either end. Unlike QString::trimmed,
// this also removes no-break and ideographic spaces and keeps U+001C..U+001F.
QString trimmed(const QString &text);

// ---- user-perceived characters ----------------------------------------------

// Lengths of names and labels count extended grapheme clusters: a letter with
// its combining marks, a flag or a joined emoji is one character.
qsizetype characterCount(const QString &text);

// The first `count` user-perceived characters of `text` (all of it when it is
// no longer); never splits a character.
QString leadingCharacters(const QString &text, qsizetype count);

// The user-perceived characters of `text`, in order.
QStringList characters(const QString &text);

// ---- character classes (Unicode's, through ICU) -------------------------------

// One user-perceived character that is a letter and lowercase: its first code
// point is a letter with the Lowercase property (a-z, é, ß, ...), and whatever
// follows it is combining marks.
bool isLowercaseLetter(QStringView character);

// One user-perceived character with a Unicode numeric value (0-9, digits of
// other scripts, ½, ...): its first code point has one, and whatever follows
// it is combining marks.
bool isNumber(QStringView character);

} // namespace UnicodeText
} // namespace quillet
