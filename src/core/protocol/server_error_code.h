#pragma once

#include <QString>

namespace quillet {

// The code of a room error. Codes never fail to read: a code this version does
// not know is carried as `other` with its text as received.
class ServerErrorCode {
public:
    enum class Kind { limitExceeded, badMessage, unauthorized, other };

    static ServerErrorCode limitExceeded() { return ServerErrorCode(Kind::limitExceeded, {}); }
    static ServerErrorCode badMessage() { return ServerErrorCode(Kind::badMessage, {}); }
    static ServerErrorCode unauthorized() { return ServerErrorCode(Kind::unauthorized, {}); }
    // The known case for a known text, `other` with the text for any other.
    static ServerErrorCode fromRawValue(const QString &raw);

    Kind kind() const { return m_kind; }
    // The fixed text of a known case, or the kept text of `other`.
    QString rawValue() const;

    // Equal when the raw texts are equal.
    friend bool operator==(const ServerErrorCode &lhs, const ServerErrorCode &rhs);

private:
    ServerErrorCode(Kind kind, QString otherText) : m_kind(kind), m_otherText(std::move(otherText)) {}

    Kind m_kind;
    QString m_otherText;
};

size_t qHash(const ServerErrorCode &code, size_t seed = 0);

} // namespace quillet
