#pragma once

#include "core/model/partner_id.h"

#include <QString>

#include <iosfwd>

class QDebug;

namespace quillet {

// This computer's credential towards the board's server: "pl1.<couple>.<slot>.<secret>".
// The secret comes from the server at run time and lives in the keyring; the
// token's printed form (description(), QDebug, std::ostream, test output) is
// always the redacted one, and the whole text only leaves through
// authorizationHeaderValue().
class CoupleToken {
public:
    static inline const QString prefix = QStringLiteral("pl1");

    // Parses a token text, ignoring white space and line breaks at both ends.
    // Throws QuilletCoreError (invalidToken) for any text that breaks a rule.
    explicit CoupleToken(const QString &raw);

    const QString &raw() const { return m_raw; }
    const QString &coupleId() const { return m_coupleId; }
    PartnerID partner() const { return m_partner; }
    const QString &secret() const { return m_secret; }

    // "Bearer " and the token text: the Authorization header's value.
    QString authorizationHeaderValue() const;
    // "pl1.<couple>.<slot>.••••": the token without its secret.
    QString redacted() const;
    QString description() const { return redacted(); }

    friend bool operator==(const CoupleToken &lhs, const CoupleToken &rhs);

private:
    QString m_raw;
    QString m_coupleId;
    PartnerID m_partner = PartnerID::a;
    QString m_secret;
};

size_t qHash(const CoupleToken &token, size_t seed = 0);

// Both print the redacted form, so a token in a log line or a failing test's
// output never shows its secret.
QDebug operator<<(QDebug debug, const CoupleToken &token);
std::ostream &operator<<(std::ostream &out, const CoupleToken &token);

} // namespace quillet
