/*
 * Checks that UnicodeText treats canonically equivalent strings as equal in both directions,
 * however they are composed, and that equal strings hash alike.
 */
#include "core/support/unicode_text.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

struct TextCase {
    QString lhs;
    QString rhs;
    bool equal;
};

} // namespace

TEST(UnicodeText, EqualityIsCanonicalEquivalence)
{
    // The dot below has combining class 220 and the dot above 230, so s, above, below is reordered
    // to s, below, above before comparing, and both spellings match the composed letter.
    const TextCase cases[] = {
        {QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), true},          // composed vs decomposed
        {QStringLiteral("\u1e69"), QStringLiteral("s\u0323\u0307"), true},          // marks reordered canonically
        {QStringLiteral("\u1e69"), QStringLiteral("s\u0307\u0323"), true},
        {QStringLiteral("\u212b"), QStringLiteral("\u00c5"), true},                 // angstrom sign is canonical
        {QStringLiteral("\ufb01"), QStringLiteral("fi"), false},                    // compatibility only
        {QStringLiteral("cafe"), QStringLiteral("caf\u00e9"), false},
        {QStringLiteral("Blush"), QStringLiteral("blush"), false},
        {QString(), QStringLiteral(""), true},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.lhs.toStdString() + " / " + c.rhs.toStdString());
        EXPECT_EQ(UnicodeText::equal(c.lhs, c.rhs), c.equal);
        EXPECT_EQ(UnicodeText::equal(c.rhs, c.lhs), c.equal);
        if (c.equal) {
            // The hashes need to agree only for equal pairs and under the same seed, here 7;
            // unequal strings may collide.
            EXPECT_EQ(UnicodeText::hash(c.lhs, 7), UnicodeText::hash(c.rhs, 7));
        }
    }
}
