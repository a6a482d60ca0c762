/*
 * Translates between error codes and their wire texts. Equality and hashing both go through
 * rawValue, so they agree with each other and need no special path for unknown codes.
 */
#include "server_error_code.h"

#include "core/support/unicode_text.h"

namespace quillet {

ServerErrorCode ServerErrorCode::fromRawValue(const QString &raw)
{
    // Matching is exact, including case: "Unauthorized" is kept as other.
    if (raw == u"limit_exceeded")
        return limitExceeded();
    if (raw == u"bad_message")
        return badMessage();
    if (raw == u"unauthorized")
        return unauthorized();
    return ServerErrorCode(Kind::other, raw);
}

QString ServerErrorCode::rawValue() const
{
    switch (m_kind) {
    case Kind::limitExceeded:
        return QStringLiteral("limit_exceeded");
    case Kind::badMessage:
        return QStringLiteral("bad_message");
    case Kind::unauthorized:
        return QStringLiteral("unauthorized");
    case Kind::other:
        break;
    }
    // Reached only for other; known kinds store an empty text, which must not be returned for
    // them.
    return m_otherText;
}

bool operator==(const ServerErrorCode &lhs, const ServerErrorCode &rhs)
{
    return UnicodeText::equal(lhs.rawValue(), rhs.rawValue());
}

size_t qHash(const ServerErrorCode &code, size_t seed)
{
    return UnicodeText::hash(code.rawValue(), seed);
}

} // namespace quillet
