/*
 * Checks the addresses derived from a server URL and a couple id: the server's own path, then
 * couples, the id and a resource name. The socket address differs from the others in its scheme as
 * well. Expected values are compared mostly as fully encoded text, so escaping, letter case and
 * slashes all count.
 */
#include "core/protocol/couple_endpoints.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Full encoding keeps escapes visible. Qt's default form would show %C3%A9 as a plain letter, and
// a test could not tell whether the id had been escaped.
QString text(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

TEST(CoupleEndpoints, EveryAddressOfACouple)
{
    const CoupleEndpoints endpoints{QUrl(QStringLiteral("https://board.example.org")),
                                    QStringLiteral("c0ffee")};
    // The id is given in capitals, but QUuid holds a value and not its spelling, so the address
    // must show it in lowercase and without braces.
    const QUuid media = QUuid::fromString(QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    const std::pair<QUrl, const char *> cases[] = {
        {endpoints.snapshot(), "https://board.example.org/couples/c0ffee/snapshot"},
        {endpoints.webSocket(), "wss://board.example.org/couples/c0ffee/ws"},
        {endpoints.partner(), "https://board.example.org/couples/c0ffee/partner"},
        {endpoints.calendarConnect(), "https://board.example.org/couples/c0ffee/calendar/connect"},
        {endpoints.windowKey(), "https://board.example.org/couples/c0ffee/window-key"},
        {endpoints.weather(), "https://board.example.org/couples/c0ffee/weather"},
        {endpoints.media(media),
         "https://board.example.org/couples/c0ffee/media/6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"},
    };
    for (const auto &[url, expected] : cases)
        EXPECT_EQ(text(url), QString::fromLatin1(expected));
}

// https becomes wss and http becomes ws, while other schemes pass through unchanged, including one
// that is already wss. Capital HTTPS is swapped too, as QUrl lowercases the scheme when it parses.
// Ports and a base path such as /api must survive the swap.
TEST(CoupleEndpoints, SocketSchemeSwapKeepsHostPortAndPath)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://h.example:8443/api", "wss://h.example:8443/api/couples/c/ws"},
        {"http://127.0.0.1:9000", "ws://127.0.0.1:9000/couples/c/ws"},
        {"HTTPS://h.example/api/", "wss://h.example/api/couples/c/ws"},
        {"ftp://h.example/x", "ftp://h.example/x/couples/c/ws"},
        {"wss://h.example", "wss://h.example/couples/c/ws"},
    };
    for (const auto &[server, expected] : cases) {
        SCOPED_TRACE(server);
        const CoupleEndpoints endpoints{QUrl(QString::fromLatin1(server)), QStringLiteral("c")};
        EXPECT_EQ(text(endpoints.webSocket()), QString::fromLatin1(expected));
    }
}

// Joining "/base/" and "couples" must not leave a double slash, which a server may treat as a
// different path.
TEST(CoupleEndpoints, TrailingSlashGivesTheSameAddresses)
{
    const CoupleEndpoints bare{QUrl(QStringLiteral("https://h.example/base")), QStringLiteral("c")};
    const CoupleEndpoints slashed{QUrl(QStringLiteral("https://h.example/base/")), QStringLiteral("c")};
    EXPECT_EQ(bare.snapshot(), slashed.snapshot());
    EXPECT_EQ(bare.webSocket(), slashed.webSocket());
    // The two forms could agree and both be wrong, so the text itself is pinned as well.
    EXPECT_EQ(text(slashed.snapshot()), QStringLiteral("https://h.example/base/couples/c/snapshot"));
    // Here the path is a lone slash, which must also give a single slash before couples.
    const CoupleEndpoints root{QUrl(QStringLiteral("https://h.example/")), QStringLiteral("c")};
    EXPECT_EQ(text(root.weather()), QStringLiteral("https://h.example/couples/c/weather"));
}

TEST(CoupleEndpoints, ACoupleIdIsOneSegment)
{
    // Only a parsed token's couple id reaches here in the app, but the address
    // still never lets an id step into another path.
    const CoupleEndpoints endpoints{QUrl(QStringLiteral("https://h.example")),
                                    QStringLiteral("../x/caf\u00e9")};
    // Each slash in the id becomes %2F, so the two dots are merely the start of a longer segment
    // and cannot climb a level. The accented letter is escaped as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(text(endpoints.snapshot()),
              QStringLiteral("https://h.example/couples/..%2Fx%2Fcaf%C3%A9/snapshot"));
}

TEST(CoupleEndpoints, ComparedByBothFields)
{
    const QUrl server(QStringLiteral("https://h.example"));
    // The inner parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((CoupleEndpoints{server, QStringLiteral("c")}), (CoupleEndpoints{server, QStringLiteral("c")}));
    EXPECT_NE((CoupleEndpoints{server, QStringLiteral("c")}), (CoupleEndpoints{server, QStringLiteral("d")}));
    EXPECT_NE((CoupleEndpoints{server, QStringLiteral("c")}),
              (CoupleEndpoints{QUrl(QStringLiteral("https://i.example")), QStringLiteral("c")}));
}
