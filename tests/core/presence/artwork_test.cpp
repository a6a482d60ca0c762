/*
 * Tests how a cover picture's URL is found: a pure rewrite that swaps size markers in a URL, and a
 * fetcher that asks over HTTP and passes what it finds through that rewrite. Fixture tests first
 * give the loopback server its answer, then run a lookup and examine both the result and the
 * requests the server recorded. Spotify queries go to /oembed with their key, the others to
 * /search with artist and title. A lookup ends in a URL, in nullopt when there is nothing to find,
 * or in an exception when the answer is a failure or cannot be decoded.
 */
#include "core/model/wire_decoding_error.h"
#include "core/presence/artwork_rewrite.h"
#include "core/presence/http_artwork_fetcher.h"
#include "core/protocol/quillet_core_error.h"

#include "support/event_loop.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

namespace {

class ArtworkLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server has to listen before the fetcher is built, because the fetcher is handed the
        // server's address. Both base URLs point at this one server, so the path alone shows which
        // service was asked.
        ASSERT_TRUE(server.listen());
        fetcher = std::make_unique<HttpArtworkFetcher>(network, server.url(), server.url());
    }

    // Runs a lookup to its end and returns the handle instead of the value, so that a test can
    // either read the result or expect resultNow to throw the failure.
    TaskHandle<std::optional<QUrl>> lookUp(ArtworkQuery query, CancellationToken token = {})
    {
        auto handle = quillet::test::runTask(
            [this, query, token](CancellationToken) { return fetcher->artworkURL(query, token); });
        // EXPECT and not ASSERT: a failing ASSERT does a bare return, which does not compile in a
        // function that returns a value.
        EXPECT_TRUE(handle.isFinished());
        return handle;
    }

    static ArtworkQuery spotify(const char *key)
    {
        return {MusicSource::spotify, QString::fromUtf8(key), {}, {}};
    }
    // Takes the artist first, as the search term does, but ArtworkQuery lists the title before the
    // artist, so the two change places in the initializer. The key is a fixed filler that must not
    // turn up in the search.
    static ArtworkQuery other(const char *artist, const char *title)
    {
        return {MusicSource::appleMusic, QStringLiteral("123"), QString::fromUtf8(title),
                QString::fromUtf8(artist)};
    }

    LoopbackHttpServer server;
    QNetworkAccessManager network;
    // Declared last and therefore destroyed first, before the network manager and the server it
    // was set up with.
    std::unique_ptr<HttpArtworkFetcher> fetcher;
};

} // namespace

TEST(ArtworkRewrite, ReplacesEverySizeMarker)
{
    // The source picks the rule. For Spotify, 00001e02 becomes 0000b273 and 00004851 stays as it
    // is. For Apple Music, 100x100bb becomes 600x600bb at each place it occurs, in a folder name
    // too. The last case has that marker under the Spotify source and must come back unchanged.
    const struct {
        const char *in;
        MusicSource source;
        const char *out;
    } cases[] = {
        {"https://i.scdn.co/image/ab67616d00001e02ff9ca10b", MusicSource::spotify,
         "https://i.scdn.co/image/ab67616d0000b273ff9ca10b"},
        {"https://i.scdn.co/image/ab67616d00004851ff9ca10b", MusicSource::spotify,
         "https://i.scdn.co/image/ab67616d00004851ff9ca10b"},
        {"https://is1.example/thumb/a/b/100x100bb.jpg", MusicSource::appleMusic,
         "https://is1.example/thumb/a/b/600x600bb.jpg"},
        {"https://is1.example/100x100bb/100x100bb.jpg", MusicSource::appleMusic,
         "https://is1.example/600x600bb/600x600bb.jpg"},
        {"https://is1.example/100x100bb.jpg", MusicSource::spotify, "https://is1.example/100x100bb.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ArtworkRewrite::upgrade(QUrl(QString::fromUtf8(c.in)), c.source),
                  QUrl(QString::fromUtf8(c.out)));
    }
}

TEST_F(ArtworkLookup, SpotifyTrackThroughOEmbed)
{
    server.setRoute(
        "GET", QStringLiteral("/oembed"),
        Response::json(R"({"thumbnail_url":"https://i.scdn.co/image/ab67616d00001e02abc","title":"x"})"));
    EXPECT_EQ(lookUp(spotify("spotify:track:4uLU6hMCjMI75M1A2tKUQC")).resultNow(),
              QUrl(QStringLiteral("https://i.scdn.co/image/ab67616d0000b273abc")));
    // ASSERT, because the next lines index the first request and must not run on an empty list.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].queryValue(QStringLiteral("url")),
              QStringLiteral("spotify:track:4uLU6hMCjMI75M1A2tKUQC"));
    EXPECT_EQ(server.requests()[0].query.queryItems().size(), 1);
}

TEST_F(ArtworkLookup, OtherPlayerThroughTheSearchByArtistAndTitle)
{
    server.setRoute(
        "GET", QStringLiteral("/search"),
        Response::json(
            R"({"resultCount":2,"results":[{"artworkUrl100":"https://is1.example/a/100x100bb.jpg",)"
            R"("trackViewUrl":"https://music.example/t"},{"artworkUrl100":"https://x/1.jpg"}]})"));
    // The ampersand and the plus sign test the query encoding: a bare & would end the parameter
    // early, and a bare + may be read as a space.
    EXPECT_EQ(lookUp(other("Ada & Bo", "Under+tow")).resultNow(),
              QUrl(QStringLiteral("https://is1.example/a/600x600bb.jpg")));
    // With no artist the term is the trimmed title alone, "Undertow", with no space left over from
    // joining the two parts.
    EXPECT_EQ(lookUp(other("", "  Undertow ")).resultNow(),
              QUrl(QStringLiteral("https://is1.example/a/600x600bb.jpg")));
    ASSERT_EQ(server.requestCount(), 2);
    const auto &first = server.requests()[0];
    EXPECT_EQ(first.queryValue(QStringLiteral("term")), QStringLiteral("Ada & Bo Under+tow"));
    // Comparing the whole list also fixes the order of the parameters and rules out extra ones.
    // Although limit is 1, the answer above holds two results, and the first is the one used.
    EXPECT_EQ(first.query.queryItems(QUrl::FullyDecoded),
              (QList<QPair<QString, QString>>{{QStringLiteral("term"), QStringLiteral("Ada & Bo Under+tow")},
                                              {QStringLiteral("entity"), QStringLiteral("song")},
                                              {QStringLiteral("limit"), QStringLiteral("1")}}));
    EXPECT_EQ(server.requests()[1].queryValue(QStringLiteral("term")), QStringLiteral("Undertow"));
}

TEST_F(ArtworkLookup, NothingToLookUpMakesNoRequest)
{
    EXPECT_EQ(lookUp(spotify("")).resultNow(), std::nullopt);
    // Whitespace counts as empty, so neither part leaves anything to search for.
    EXPECT_EQ(lookUp(other(" \n", "\t")).resultNow(), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ArtworkLookup, AnswersThatFindNothing)
{
    // These answers decode properly but hold no usable picture, which is nullopt and not an error.
    // Only http addresses and the like pass, so file: and javascript: are dropped. When the first
    // result has no artwork, the second is not tried, even though it has one.
    const struct {
        const char *name;
        ArtworkQuery query;
        QByteArray body;
    } cases[] = {
        {"no thumbnail", spotify("k"), R"({"title":"x"})"},
        {"null thumbnail", spotify("k"), R"({"thumbnail_url":null})"},
        {"thumbnail not a url", spotify("k"), R"({"thumbnail_url":"http://exa mple/%zz"})"},
        {"thumbnail not http", spotify("k"), R"({"thumbnail_url":"file:///etc/passwd"})"},
        {"no results", other("a", "b"), R"({"results":[]})"},
        {"first result without artwork", other("a", "b"),
         R"({"results":[{"trackViewUrl":"https://t"},{"artworkUrl100":"https://is1.example/100x100bb.jpg"}]})"},
        {"artwork of another scheme", other("a", "b"),
         R"({"results":[{"artworkUrl100":"javascript:void"}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No route is set in this test, so the fallback serves /oembed and /search alike.
        server.setFallback(
            [body = c.body](const LoopbackHttpServer::Request &) { return Response::json(body); });
        EXPECT_EQ(lookUp(c.query).resultNow(), std::nullopt);
    }
}

TEST_F(ArtworkLookup, FailuresAreThrown)
{
    server.setRoute("GET", QStringLiteral("/oembed"), Response::withStatus(404));
    // Caught by hand rather than with EXPECT_THROW, because the error's value and its text are
    // checked as well.
    try {
        lookUp(spotify("k")).resultNow();
        ADD_FAILURE() << "a 404 answer must throw";
    } catch (const QuilletCoreError &error) {
        EXPECT_EQ(error, QuilletCoreError::badServerResponse(404));
        EXPECT_EQ(error.errorDescription(), QStringLiteral("The server answered 404."));
    }

    // A 204 is a success status, so it is the empty body that fails to decode. A missing results
    // field is an error too, unlike the empty array in the test above, which means nothing was
    // found.
    const struct {
        const char *name;
        Response response;
    } undecodable[] = {
        {"204 without a body", Response::withStatus(204)},
        {"not json", Response::json("<html>")},
        {"search without results", Response::json(R"({"resultCount":0})")},
        {"results not an array", Response::json(R"({"results":{}})")},
    };
    for (const auto &c : undecodable) {
        SCOPED_TRACE(c.name);
        server.setRoute("GET", QStringLiteral("/search"), c.response);
        EXPECT_THROW(lookUp(other("a", "b")).resultNow(), WireDecodingError);
    }
}

TEST_F(ArtworkLookup, CancellingAbortsTheTransfer)
{
    // This answer never comes, so cancelling is what has to end the lookup.
    server.setRoute("GET", QStringLiteral("/oembed"), Response::never());
    CancellationSource cancel;
    auto handle = spawn(
        [this, &cancel](CancellationToken) { return fetcher->artworkURL(spotify("k"), cancel.token()); });
    // Waits until the request has reached the server; cancelling sooner could stop the lookup
    // before there was a transfer to abort.
    ASSERT_TRUE(quillet::test::runUntil([&] { return server.requestCount() == 1; }));
    cancel.cancel();
    ASSERT_TRUE(quillet::test::runUntil([&] { return handle.isFinished(); }));
    EXPECT_THROW(handle.resultNow(), CancellationError);
}
