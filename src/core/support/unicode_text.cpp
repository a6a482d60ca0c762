#include "unicode_text.h"

#include <QHashFunctions>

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

} // namespace quillet::UnicodeText
