/*
 * Runs UnicodeText's trimming, counting, cutting and classifying over tables of inputs and
 * expected results. The unit is the character a reader sees, which may take several code points,
 * and the letter and number checks expect exactly one such character. The awkward inputs are
 * joined emoji, combining marks, a lone surrogate and empty text.
 */
#include "core/support/unicode_text.h"

#include <gtest/gtest.h>

using namespace quillet;

TEST(UnicodeTrim, RemovesTheNamedSetOnly)
{
    // White space is taken from both ends but kept inside, as in "a b". QString() here just means
    // empty: Qt compares null and empty strings as equal, so a row does not tell which of them
    // came back.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral(" \t\n\r\u000b\u000cname\u0085\u2028\u2029"), QStringLiteral("name")},
        {QStringLiteral("\u00a0\u3000\u2003name\u202f"), QStringLiteral("name")}, // space separators (Zs)
        {QStringLiteral("\u001fname"), QStringLiteral("\u001fname")},             // not white space here
        {QStringLiteral("\u200bname"), QStringLiteral("\u200bname")},             // zero width space is Cf
        {QStringLiteral("a b"), QStringLiteral("a b")},
        {QStringLiteral(" \U0001F600 "), QStringLiteral("\U0001F600")},
        {QStringLiteral("   "), QString()},
        {QString(), QString()},
    };
    for (const auto &[text, trimmed] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(UnicodeText::trimmed(text), trimmed);
    }
    // A lone surrogate is kept, not split or dropped.
    const QString lone = QString(QChar(0xd800)) + u' ';
    EXPECT_EQ(UnicodeText::trimmed(lone), QString(QChar(0xd800)));
}

TEST(UnicodeCharacters, CountAndCutByUserPerceivedCharacters)
{
    struct Case {
        QString text;
        qsizetype count;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), 3},
        {QStringLiteral("e\u0301"), 1},                                                    // combining accent
        {QStringLiteral("\U0001F1F5\U0001F1F9\U0001F1EC\U0001F1E7"), 2},                   // two flags
        {QStringLiteral("\U0001F468\u200d\U0001F469\u200d\U0001F467\u200d\U0001F466"), 1}, // joined family
        {QStringLiteral("\U0001F44D\U0001F3FD"), 1}, // skin tone modifier
        {QStringLiteral("\r\n"), 1},
        {QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(UnicodeText::characterCount(c.text), c.count);
        // The list of characters must agree with the count, and cutting at the full count must
        // give the text back unchanged.
        EXPECT_EQ(UnicodeText::characters(c.text).size(), c.count);
        EXPECT_EQ(UnicodeText::leadingCharacters(c.text, c.count), c.text);
    }
    // Two flags are four regional indicators, or eight UTF-16 units. Cutting to one character must
    // keep the first pair whole, which is four units; cutting by code points would leave half a
    // flag.
    const QString flags = QStringLiteral("\U0001F1F5\U0001F1F9\U0001F1EC\U0001F1E7");
    EXPECT_EQ(UnicodeText::leadingCharacters(flags, 1), QStringLiteral("\U0001F1F5\U0001F1F9"));
    EXPECT_EQ(UnicodeText::leadingCharacters(flags, 0), QString());
    // Asking for more characters than there are gives the whole text.
    EXPECT_EQ(UnicodeText::leadingCharacters(QStringLiteral("ab"), 5), QStringLiteral("ab"));
}

TEST(UnicodeCharacters, LowercaseLettersAndNumbersAreUnicodes)
{
    struct Case {
        QString character;
        bool lowercaseLetter;
        bool number;
    };
    // Lowercase goes by Unicode and not by a to z, and combining marks after the letter do not
    // change the result. Numbers span three Unicode categories: 7 and the Arabic-Indic three are
    // decimal digits, the Roman numeral is a letter number and one half is an other number.
    const Case cases[] = {
        {QStringLiteral("a"), true, false},
        {QStringLiteral("z"), true, false},
        {QStringLiteral("\u00e9"), true, false},  // é
        {QStringLiteral("e\u0301"), true, false}, // é decomposed, one character
        {QStringLiteral("\u00df"), true, false},  // ß
        {QStringLiteral("\u03c9"), true, false},  // Greek omega
        {QStringLiteral("A"), false, false},
        {QStringLiteral("\u01c5"), false, false}, // titlecase Dž
        {QStringLiteral("\u05d0"), false, false}, // Hebrew alef: a letter without case
        {QStringLiteral("7"), false, true},
        {QStringLiteral("\u0663"), false, true}, // Arabic-Indic three
        {QStringLiteral("\u00bd"), false, true}, // one half
        {QStringLiteral("\u2167"), false, true}, // Roman numeral eight
        {QStringLiteral("-"), false, false},
        {QStringLiteral("_"), false, false},
        {QStringLiteral("\U0001F600"), false, false},
        {QStringLiteral("a\U0001F600"), false, false}, // not one character of a letter and marks
        {QString(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.character.toStdString());
        EXPECT_EQ(UnicodeText::isLowercaseLetter(c.character), c.lowercaseLetter);
        EXPECT_EQ(UnicodeText::isNumber(c.character), c.number);
    }
}
