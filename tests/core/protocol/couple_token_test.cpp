/*
 * Checks the parsing, printing and comparing of a couple's token, whose text has four parts joined
 * by dots: the prefix pl1, a couple id, a partner slot and a secret. The constructor trims the
 * text, then either yields a complete token or throws an error that carries the trimmed text.
 * Printed forms replace the secret, while raw and the authorization header keep it. Equality and
 * hashing work on canonically equivalent text.
 */
#include "core/protocol/couple_token.h"
#include "core/protocol/quillet_core_error.h"

#include <QDebug>

#include <gtest/gtest.h>

#include <sstream>

using namespace quillet;

namespace {

struct RejectedToken {
    const char *why;
    QString text;
};

} // namespace

TEST(CoupleToken, ParsesAndTrimsTheText)
{
    const CoupleToken token(QStringLiteral("  pl1.c0ffee-42.b.s3cr3t\n"));
    EXPECT_EQ(token.raw(), QStringLiteral("pl1.c0ffee-42.b.s3cr3t"));
    EXPECT_EQ(token.coupleId(), QStringLiteral("c0ffee-42"));
    EXPECT_EQ(token.partner(), PartnerID::b);
    EXPECT_EQ(token.secret(), QStringLiteral("s3cr3t"));
    // The header is built from the trimmed text; otherwise the pasted newline would end up inside
    // the header value.
    EXPECT_EQ(token.authorizationHeaderValue(), QStringLiteral("Bearer pl1.c0ffee-42.b.s3cr3t"));
}

// Both the id and the secret take lowercase letters and numbers of any script, and the id takes
// hyphens too. Characters are judged with their combining marks: a check of single code units
// would refuse the accent in the third row, which is no letter by itself.
TEST(CoupleToken, AcceptsUnicodeLowercaseLettersAndNumbers)
{
    const QString accepted[] = {
        QStringLiteral("pl1.---.a.x"),                 // a couple id of hyphens only
        QStringLiteral("pl1.caf\u00e9.a.stra\u00dfe"), // é and ß are lowercase letters
        QStringLiteral("pl1.cafe\u0301.a.x"),          // é as e plus a combining accent is one character
        QStringLiteral("pl1.\u0663\u0664.b.\u00bd9"),  // Arabic-Indic digits, one half
        QStringLiteral(
            "\u3000pl1.ab.a.cd\u00a0\u2029"), // ideographic, no-break and paragraph separators trimmed
    };
    for (const QString &text : accepted) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_NO_THROW(CoupleToken{text});
    }
}

// Each token breaks the format in one way. A trailing dot makes a fifth, empty part, so splitting
// must keep empty parts: dropping them would let "pl1.couple.a.secret." pass with four.
TEST(CoupleToken, RefusesTextThatBreaksARule)
{
    const RejectedToken cases[] = {
        {"three parts", QStringLiteral("pl1.couple.a")},
        {"five parts", QStringLiteral("pl1.couple.a.secret.more")},
        {"trailing dot", QStringLiteral("pl1.couple.a.secret.")},
        {"prefix in capitals", QStringLiteral("PL1.couple.a.secret")},
        {"other prefix", QStringLiteral("pl2.couple.a.secret")},
        {"slot c", QStringLiteral("pl1.couple.c.secret")},
        {"slot A", QStringLiteral("pl1.couple.A.secret")},
        {"empty couple id", QStringLiteral("pl1..a.secret")},
        {"empty secret", QStringLiteral("pl1.couple.a.")},
        {"uppercase in couple id", QStringLiteral("pl1.Couple.a.secret")},
        {"underscore in couple id", QStringLiteral("pl1.cou_ple.a.secret")},
        {"hyphen in secret", QStringLiteral("pl1.couple.a.sec-ret")},
        {"uppercase in secret", QStringLiteral("pl1.couple.a.Secret")},
        {"inner space", QStringLiteral("pl1.couple.a.sec ret")},
        {"emoji in secret", QStringLiteral("pl1.couple.a.\U0001F600")},
        {"titlecase letter", QStringLiteral("pl1.\u01c5.a.secret")},
        {"empty", QString()},
        {"white space only", QStringLiteral(" \t\n")},
    };
    for (const RejectedToken &c : cases) {
        SCOPED_TRACE(c.why);
        try {
            CoupleToken token(c.text);
            // Reached only when the constructor did not throw. It records the failure and lets the
            // remaining rows run.
            ADD_FAILURE() << "parsed";
        } catch (const QuilletCoreError &error) {
            // This must be an ASSERT: std::get on another alternative would throw and hide the
            // real mismatch.
            ASSERT_TRUE(error.is<QuilletCoreError::InvalidToken>());
            // The error carries the text trimmed, as the parser saw it.
            EXPECT_EQ(std::get<QuilletCoreError::InvalidToken>(error.value()).text, c.text.trimmed());
        }
    }
}

// The secret has ten characters and is shown as four bullets, so the printed form doesn't give
// away its length. The id and slot stay readable to tell tokens apart in logs.
TEST(CoupleToken, EveryPrintedFormIsRedacted)
{
    const CoupleToken token(QStringLiteral("pl1.couple-7.a.topsecret9"));
    EXPECT_EQ(token.redacted(), QStringLiteral("pl1.couple-7.a.\u2022\u2022\u2022\u2022"));
    EXPECT_EQ(token.description(), token.redacted());

    std::ostringstream streamed;
    streamed << token;
    QString debugged;
    // The temporary QDebug is destroyed at the end of the statement, which flushes its output into
    // the string before it is read.
    QDebug(&debugged) << token;
    for (const QString &printed : {token.redacted(), QString::fromStdString(streamed.str()), debugged}) {
        SCOPED_TRACE(printed.toStdString());
        EXPECT_TRUE(printed.contains(QStringLiteral("pl1.couple-7.a.")));
        EXPECT_FALSE(printed.contains(QStringLiteral("topsecret9")));
        // These are the distinct characters of the secret, so even a partly masked one is caught.
        // Only the text after the third dot is searched, since the couple id shares some of the
        // letters.
        for (const QChar c : QStringLiteral("topsecr9"))
            EXPECT_FALSE(printed.section(u'.', 3).contains(c));
    }
}

TEST(CoupleToken, EqualityAndHashingCoverEveryField)
{
    const CoupleToken token(QStringLiteral("pl1.couple.a.secret"));
    EXPECT_EQ(token, CoupleToken(QStringLiteral(" pl1.couple.a.secret ")));
    EXPECT_EQ(qHash(token, 5), qHash(CoupleToken(QStringLiteral("pl1.couple.a.secret\n")), 5));
    // The three unequal tokens differ in the slot, the secret and the couple id in turn, by one
    // character each.
    EXPECT_NE(token, CoupleToken(QStringLiteral("pl1.couple.b.secret")));
    EXPECT_NE(token, CoupleToken(QStringLiteral("pl1.couple.a.secres")));
    EXPECT_NE(token, CoupleToken(QStringLiteral("pl1.couplf.a.secret")));
    // The same couple id composed and decomposed is the same token.
    const CoupleToken composed(QStringLiteral("pl1.caf\u00e9.a.x"));
    const CoupleToken decomposed(QStringLiteral("pl1.cafe\u0301.a.x"));
    EXPECT_EQ(composed, decomposed);
    // Equal tokens must hash alike under the same seed, or a hash table would miss one stored
    // under its other spelling.
    EXPECT_EQ(qHash(composed, 1), qHash(decomposed, 1));
}
