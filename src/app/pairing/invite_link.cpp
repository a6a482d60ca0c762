/*
 * Recognises invite ids and join codes in text a person pastes or opens, and turns display names
 * into slugs. Pasted text is first tested as a bare id, then split into words that each go through
 * the link check, strict URL parsing, the query lookup for "i" and the id check. A text that fails
 * a step yields nullopt rather than an error, and the functions share no mutable state.
 */
#include "invite_link.h"

#include "core/support/unicode_text.h"

#include <QUrl>

#include <array>

namespace quillet::InviteLink {

namespace {

// Shorter than maxNameLength, so a slug always fits the name part that isValidInviteId accepts.
constexpr qsizetype maxSlugLength = 32;
constexpr qsizetype maxNameLength = 63;
constexpr qsizetype keyLength = 16;
constexpr qsizetype maxPastedCodeLength = 80;
constexpr qsizetype codeLength = 6;

bool isLowerAlphanumeric(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// One user-perceived character that is a single a-z or 0-9.
bool isLowerAlphanumeric(const QString &character)
{
    // The size test comes first: it keeps front() off an empty string and rejects a letter that
    // still carries a combining mark.
    return character.size() == 1 && isLowerAlphanumeric(character.front());
}

// Diacritic-insensitive folding: decomposed, with every non-spacing mark
// dropped, so "é" becomes "e" and "İ" becomes "I".
QString foldingDiacritics(const QString &text)
{
    QString folded;
    // Whole code points are examined, because half of a surrogate pair has no useful category of
    // its own.
    for (const char32_t codePoint : text.normalized(QString::NormalizationForm_D).toUcs4()) {
        if (QChar::category(codePoint) != QChar::Mark_NonSpacing)
            folded += QString::fromUcs4(&codePoint, 1);
    }
    return folded.normalized(QString::NormalizationForm_C);
}

// The fragments that mark a text as one of the product's links, searched
// anywhere in the lower-cased text.
bool looksLikeOurs(const QString &text, const ProductSite &site)
{
    const QString lowered = text.toLower();
    for (const QString &domain : {site.currentDomain, site.formerDomain}) {
        for (const char *suffix : {"/for/", "/download", "/dl/"}) {
            if (lowered.contains(domain + QLatin1String(suffix)))
                return true;
        }
    }
    return lowered.contains(QLatin1String("plimsy://join-invite"));
}

bool isWordSeparator(char32_t codePoint)
{
    return codePoint == U'<' || codePoint == U'>' || UnicodeText::isTrimmable(codePoint);
}

QString trimmingWrappers(const QString &word)
{
    // Stripped from the ends only: "[abc]," loses "[" in front, then "," and "]" behind, leaving
    // "abc".
    static const QString wrappers = QStringLiteral("\"'()[],");
    qsizetype start = 0;
    qsizetype end = word.size();
    while (start < end && wrappers.contains(word[start]))
        ++start;
    while (end > start && wrappers.contains(word[end - 1]))
        --end;
    return word.mid(start, end - start);
}

} // namespace

QString slug(const QString &displayName)
{
    QString result;
    // Holds a hyphen back until another accepted character follows, so "Zoë & Max" becomes
    // "zoe-max" and a run of symbols adds just one.
    bool separatorPending = false;
    for (const QString &character : UnicodeText::characters(foldingDiacritics(displayName).toLower())) {
        if (!isLowerAlphanumeric(character)) {
            separatorPending = true;
            continue;
        }
        if (separatorPending && !result.isEmpty())
            result += u'-';
        separatorPending = false;
        result += character;
    }
    result.truncate(maxSlugLength);
    while (result.startsWith(u'-'))
        result.remove(0, 1);
    // Truncation can cut right after a hyphen: 31 letters, a space and another word leave the
    // hyphen as character 32.
    while (result.endsWith(u'-'))
        result.chop(1);
    return result.isEmpty() ? QStringLiteral("someone") : result;
}

bool isValidInviteId(const QString &text)
{
    // Every accepted character is a single ASCII one, so counting UTF-16 units
    // counts characters wherever the answer can still be yes.
    const qsizetype tilde = text.lastIndexOf(u'~');
    // Splitting at the last tilde leaves any earlier one in the name, where the character check
    // refuses it.
    if (tilde < 0)
        return false;
    const QStringView name = QStringView(text).left(tilde);
    const QStringView key = QStringView(text).mid(tilde + 1);
    if (name.isEmpty() || name.size() > maxNameLength || key.size() != keyLength)
        return false;
    if (!isLowerAlphanumeric(name.front()))
        return false;
    for (const QChar c : name) {
        if (!isLowerAlphanumeric(c) && c != u'-')
            return false;
    }
    for (const QChar c : key) {
        if (!isLowerAlphanumeric(c))
            return false;
    }
    return true;
}

std::optional<QString> inviteIdFromUrlString(const QString &text, const ProductSite &site)
{
    const QString trimmed = UnicodeText::trimmed(text);
    if (!looksLikeOurs(trimmed, site))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    const auto value = firstQueryValue(url, QStringLiteral("i"));
    if (!value || !isValidInviteId(*value))
        return std::nullopt;
    return value;
}

std::optional<QString> inviteIdFromPastedText(const QString &text, const ProductSite &site)
{
    const QString trimmed = UnicodeText::trimmed(text);
    // A bare id has to be tried here, since the word search below accepts only links.
    if (isValidInviteId(trimmed))
        return trimmed;
    QString word;
    auto tryWord = [&]() -> std::optional<QString> {
        if (word.isEmpty())
            return std::nullopt;
        auto found = inviteIdFromUrlString(trimmingWrappers(word), site);
        word.clear();
        return found;
    };
    for (const char32_t codePoint : trimmed.toUcs4()) {
        if (isWordSeparator(codePoint)) {
            // The first word with a valid id wins; a product link without one is passed over.
            if (auto found = tryWord())
                return found;
        } else {
            word += QString::fromUcs4(&codePoint, 1);
        }
    }
    // The last word has no separator after it, so it is still waiting here.
    return tryWord();
}

std::optional<QString> firstQueryValue(const QUrl &url, const QString &name)
{
    if (!url.hasQuery())
        return std::nullopt;
    // Split while still encoded, so a "%26" inside a value is not taken for a separator.
    for (const QString &item : url.query(QUrl::FullyEncoded).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        if (QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8()) != name)
            continue;
        // The first item with the name decides: "i&i=x" gives nullopt, whereas "i=" gives an empty
        // string.
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

std::optional<QString> codeFromPastedText(const QString &text)
{
    const QStringList characters = UnicodeText::characters(text);
    if (characters.size() > maxPastedCodeLength)
        return std::nullopt;
    QString code;
    qsizetype count = 0;
    for (const QString &character : characters) {
        if (UnicodeText::isNumber(character)) {
            code += character;
            ++count;
        }
    }
    // Spacing and words around the digits don't matter, so "123 456" gives "123456", but five or
    // seven digits are refused rather than padded or cut.
    if (count != codeLength)
        return std::nullopt;
    return code;
}

} // namespace quillet::InviteLink
