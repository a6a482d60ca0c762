/*
 * Checks how invite ids, links and pairing codes are picked out of loose text, and which hosts
 * count as the product's own. The tests are tables of input and expected result, fed straight to
 * functions that need no server or event loop. A link goes through marker, query and id grammar in
 * turn, so an id that fails the grammar makes the whole paste yield nothing.
 */
#include "app/pairing/invite_link.h"
#include "app/pairing/pairing_client.h"
#include "app/pairing/product_site.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quillet;

namespace {

// Sixteen lowercase hex characters, the exact key length of an id; the grammar test shortens,
// lengthens and uppercases it to step just outside the rule.
const QString key16 = QStringLiteral("0123456789abcdef");
const QString validId = QStringLiteral("for-ana~") + key16;

// An empty expected means the text must yield nothing at all, which is not the same as yielding an
// empty string.
struct TextCase {
    QString input;
    std::optional<QString> expected;
};

} // namespace

TEST(InviteLink, SlugFoldsLowersAndJoinsRunsWithOneDash)
{
    // A slug is never empty here: names without a usable letter become "someone". Accents fold to
    // their base letter, and " & " turns into one dash, not three.
    const std::pair<QString, QString> cases[] = {
        {"", "someone"},
        {"Ана", "someone"}, // letters outside a to z only
        {"はな", "someone"},
        {"?!…", "someone"},
        {"Zoë", "zoe"},
        {"  Léa  Marie-Ève!! ", "lea-marie-eve"},
        {"İpek & Jan 2", "ipek-jan-2"},
        {"a🙂b", "a-b"},
        // 31 letters, a blank, more letters: cut at 32 leaves a trailing dash.
        {QString(31, u'a') + " bcd", QString(31, u'a')},
        {QString(40, u'x'), QString(32, u'x')},
    };
    for (const auto &[name, slug] : cases)
        EXPECT_EQ(InviteLink::slug(name), slug) << name.toStdString();
}

TEST(InviteLink, InviteIdGrammar)
{
    // The part before the tilde may have 63 characters but not 64, well above the 32 that slug()
    // keeps. It may end in a dash but not start with one, and the whole text must match, so a
    // single trailing blank fails.
    const std::pair<QString, bool> cases[] = {
        {validId, true},
        {QString(63, u'n') + "~" + key16, true},
        {QString(64, u'n') + "~" + key16, false},
        {"a~" + key16.left(15), false},
        {"a~" + key16 + "0", false},
        {"-ana~" + key16, false},
        {"ana-~" + key16, true},
        {"Ana~" + key16, false},
        {"ana~" + key16.toUpper(), false},
        {"a~b~" + key16, false},
        {"~" + key16, false},
        {"ana " + key16, false},
        {"ana~" + key16 + " ", false},
        {"../x~" + key16, false},
        {"é~" + key16, false},
        {"", false},
    };
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(InviteLink::isValidInviteId(text), valid) << text.toStdString();
}

TEST(InviteLink, InviteIdFromPastedText)
{
    const QString link = "https://quillet.app/for/ana?i=" + validId;
    // Brackets, quotes and commas around a link are shed, but a final full stop stays in the value
    // of i and breaks the id. The first i decides, so "i=bad&i=..." gives nothing even though a
    // good id follows. Host and path ignore case; the parameter name and the id do not.
    const TextCase cases[] = {
        {"  " + validId + "\n", validId},
        {link, validId},
        {"hey!\nhere is our board:\n<" + link + ">\nsee you", validId},
        {"(" + link + "),", validId},
        {"join [" + link + "], ok?", validId},
        {"'" + link + "'", validId},
        {"https://www.plimsy.app/for/x?i=" + validId, validId},
        {"https://quillet.app/dl/?i=" + validId, validId},
        {"plimsy://join-invite?i=" + validId, validId},
        // the marker may sit anywhere, even in the query
        {"https://example.com/x?i=" + validId + "&r=quillet.app/for/", validId},
        {"https://example.com/for/x?i=" + validId, std::nullopt},
        {"https://quillet.app/for/x?i=bad&i=" + validId, std::nullopt},
        {"https://quillet.app/for/x?i", std::nullopt},
        {"https://quillet.app/for/x", std::nullopt},
        {link + ".", std::nullopt},
        {"HTTPS://QUILLET.APP/FOR/X?I=" + validId.toUpper(), std::nullopt},
        {"HTTPS://QUILLET.APP/FOR/X?i=" + validId, validId},
        {"https://quillet.app/for/x?i=" + QString(validId).replace("~", "%7E"), validId},
        {"nothing to see", std::nullopt},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(InviteLink::inviteIdFromPastedText(c.input), c.expected) << c.input.toStdString();
}

TEST(InviteLink, InviteIdFromUrlStringNeedsOurMarker)
{
    EXPECT_EQ(InviteLink::inviteIdFromUrlString(" https://quillet.app/for/a?i=" + validId + " "), validId);
    EXPECT_EQ(InviteLink::inviteIdFromUrlString("https://quillet.app/about?i=" + validId), std::nullopt);
    // The marker comes from the site passed in, so the same function accepts another domain's
    // links.
    const ProductSite other{"example.org", "old.example.org"};
    EXPECT_EQ(InviteLink::inviteIdFromUrlString("https://example.org/for/a?i=" + validId, other), validId);
}

TEST(InviteLink, CodeFromPastedTextAndNormalisedCodes)
{
    // Six digits must be found in the whole text, in whatever script, and they come back
    // unconverted. Length counts before trimming: 74 blanks and six digits make 80 characters and
    // pass, 81 do not.
    const TextCase pasted[] = {
        {"123456", "123456"},
        {"123 456", "123456"},
        {"123-456", "123456"},
        {"your code: 123456 (10 min)", std::nullopt}, // eight digits in all
        {"12345", std::nullopt},
        {"1234567", std::nullopt},
        {"٠١٢٣٤٥", "٠١٢٣٤٥"},             // Arabic-Indic digits
        {"１２３４５６", "１２３４５６"}, // fullwidth
        {"12345½", "12345½"},
        {QString(74, u' ') + "123456", "123456"},
        {QString(75, u' ') + "123456", std::nullopt},
    };
    for (const TextCase &c : pasted)
        EXPECT_EQ(InviteLink::codeFromPastedText(c.input), c.expected) << c.input.toStdString();

    // Typed codes are treated more gently than pasted ones: a seventh digit is cut off, and a
    // short code stays short instead of being refused.
    const std::pair<QString, QString> typed[] = {
        {"123 456", "123456"}, {"12-34-56", "123456"}, {"1234567", "123456"}, {"12345", "12345"},
        {"abc", ""},           {"٠١٢ ٣٤٥", "٠١٢٣٤٥"},
    };
    for (const auto &[code, normalized] : typed)
        EXPECT_EQ(PairingClient::normalizeCode(code), normalized) << code.toStdString();
}

TEST(ProductSite, OurHostIsADomainOrASubDomainAtADot)
{
    // Ending in the domain is not enough: "evilquillet.app" does, but the character before the
    // match is no dot. A dot with no label before it fails too.
    const std::pair<const char *, bool> cases[] = {
        {"quillet.app", true},
        {"www.quillet.app", true},
        {"a.b.quillet.app", true},
        {"plimsy.app", true},
        {"www.plimsy.app", true},
        {"WWW.Quillet.APP", true},
        {"evilquillet.app", false},
        {"evil-quillet.app", false},
        {"evilplimsy.app", false},
        {"quillet.app.example.com", false},
        {"quillet.apps", false},
        {".quillet.app", false},
        {"app", false},
        {"", false},
    };
    const ProductSite &site = ProductSite::standard();
    for (const auto &[host, ours] : cases)
        EXPECT_EQ(site.isOurHost(QString::fromLatin1(host)), ours) << host;
}
