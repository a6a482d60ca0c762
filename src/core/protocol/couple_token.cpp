/*
 * Parses a credential text into its couple id, partner slot and secret, and prints it with the
 * secret masked. The constructor is the one place where the rules are checked, and it throws
 * before any field is set, so an existing token has passed them all. Both stream operators go
 * through redacted(), while comparison and hash use the full values.
 */
#include "couple_token.h"

#include "core/model/value_hash.h"
#include "core/support/unicode_text.h"
#include "quillet_core_error.h"

#include <QDebug>

#include <ostream>

namespace quillet {

namespace {

// Every user-perceived character of `part` passes `allowed`, and there is one.
template <class Allowed> bool isNonEmptyRunOf(const QString &part, Allowed allowed)
{
    // Without this test the loop would accept an empty part, having no character to reject.
    if (part.isEmpty())
        return false;
    const QStringList characters = UnicodeText::characters(part);
    for (const QString &c : characters) {
        if (!allowed(c))
            return false;
    }
    return true;
}

bool isLowercaseLetterOrNumber(const QString &c)
{
    return UnicodeText::isLowercaseLetter(c) || UnicodeText::isNumber(c);
}

} // namespace

CoupleToken::CoupleToken(const QString &raw)
{
    const QString text = UnicodeText::trimmed(raw);
    // Split keeps empty parts: "a..b" and a leading or trailing dot give them.
    const QStringList parts = text.split(u'.');
    const auto fail = [&text] { throw QuilletCoreError::invalidToken(text); };
    // Exactly four parts are needed: "pl1.ab-3.a.k7" passes, while a dot at its end would add a
    // fifth, empty part and fail.
    if (parts.size() != 4 || parts[0] != prefix)
        fail();
    // A hyphen is allowed in the couple id but not in the secret below.
    if (!isNonEmptyRunOf(parts[1],
                         [](const QString &c) { return c == u"-" || isLowercaseLetterOrNumber(c); }))
        fail();
    const auto partner = fromString<PartnerID>(parts[2]);
    if (!partner)
        fail();
    if (!isNonEmptyRunOf(parts[3], isLowercaseLetterOrNumber))
        fail();
    m_raw = text;
    m_coupleId = parts[1];
    // fail() throws, so an absent partner cannot reach this dereference.
    m_partner = *partner;
    m_secret = parts[3];
}

QString CoupleToken::authorizationHeaderValue() const
{
    return QStringLiteral("Bearer ") + m_raw;
}

QString CoupleToken::redacted() const
{
    // The mask is four bullets whatever the secret's length, so the length is not shown either.
    return prefix + u'.' + m_coupleId + u'.' + toString(m_partner) +
           QStringLiteral(".\u2022\u2022\u2022\u2022");
}

bool operator==(const CoupleToken &lhs, const CoupleToken &rhs)
{
    return UnicodeText::equal(lhs.m_raw, rhs.m_raw) && UnicodeText::equal(lhs.m_coupleId, rhs.m_coupleId) &&
           lhs.m_partner == rhs.m_partner && UnicodeText::equal(lhs.m_secret, rhs.m_secret);
}

size_t qHash(const CoupleToken &token, size_t seed)
{
    size_t h = ValueHash::ofText(token.raw(), seed);
    h = ValueHash::combine(h, ValueHash::ofText(token.coupleId()));
    h = ValueHash::combine(h, qHash(token.partner(), 0));
    return ValueHash::combine(h, ValueHash::ofText(token.secret()));
}

QDebug operator<<(QDebug debug, const CoupleToken &token)
{
    // Restores the caller's stream settings on return, so that noquote() does not affect what is
    // printed next.
    QDebugStateSaver saver(debug);
    debug.noquote() << token.redacted();
    return debug;
}

std::ostream &operator<<(std::ostream &out, const CoupleToken &token)
{
    return out << token.redacted().toStdString();
}

} // namespace quillet
