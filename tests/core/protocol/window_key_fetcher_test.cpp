/*
 * Checks how a window key response becomes an answer or a failure, first as a plain function of
 * status and body, then over loopback HTTP. In the server tests, a route is set up first, then the
 * fixture builds a fetcher and runs its coroutine through runTask, and resultNow gives the answer
 * or rethrows the error. The server's record of requests shows what was really sent.
 */
#include "core/protocol/window_key_fetcher.h"
#include "core/support/transport_error.h"

#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using Answer = WindowKeyFetcher::Answer;
using Failure = WindowKeyFetcher::Failure;

namespace {

// The complete Authorization value, scheme included; a server test compares it with the header
// received.
const QString bearer = QStringLiteral("Bearer pl1.couple-1.a.s3cret");

// Exactly one of the two optionals is set in each row, and the test chooses its branch by
// `answer`.
struct Case {
    const char *name;
    int status;
    QByteArray body;
    std::optional<Answer> answer; // else `failure`
    std::optional<Failure> failure;
};

} // namespace

TEST(WindowKeyFetcher, AnswersByStatusAndBody)
{
    // The status is judged before the body: 503 means not configured even when a key is present,
    // while 500 with that same body is a failure. A 2xx status still needs a JSON object whose key
    // is a non-empty string, so 204 with no body is malformed. Status 0 stands for a reply that
    // was not HTTP.
    const std::vector<Case> cases = {
        {"503 even with a key", 503, R"({"key":"k"})", Answer::notConfigured(), {}},
        {"200 with a key", 200, R"({"key":"tiles-1"})", Answer::withKey("tiles-1"), {}},
        {"2xx with further members", 201, R"({"key":"tiles-2","ttl":60})", Answer::withKey("tiles-2"), {}},
        {"empty key", 200, R"({"key":""})", {}, Failure::malformed()},
        {"empty body", 200, "", {}, Failure::malformed()},
        {"not JSON", 200, "key=tiles", {}, Failure::malformed()},
        {"key not a string", 200, R"({"key":7})", {}, Failure::malformed()},
        {"204", 204, "", {}, Failure::malformed()},
        {"500", 500, R"({"key":"k"})", {}, Failure::badResponse(500)},
        {"401", 401, "", {}, Failure::badResponse(401)},
        {"404", 404, "", {}, Failure::badResponse(404)},
        {"not HTTP", 0, "", {}, Failure::badResponse(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) {
            EXPECT_EQ(WindowKeyFetcher::answer(c.status, c.body), *c.answer);
            continue;
        }
        try {
            WindowKeyFetcher::answer(c.status, c.body);
            // Reached only when nothing was thrown; an exception of another type escapes the catch
            // and fails the test too.
            ADD_FAILURE() << "no failure";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure, *c.failure);
        }
    }
}

class WindowKeyFetcherServerTest : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs against a
    // server that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    WindowKeyFetcher fetcher(const QUrl &base)
    {
        // Each call makes a new fetcher, but all of them share the fixture's network manager.
        return WindowKeyFetcher(CoupleEndpoints{base, QStringLiteral("couple-1")}, bearer, network);
    }
    // The fetch's outcome: the answer, or the error it threw.
    TaskHandle<Answer> fetch(const QUrl &base)
    {
        // The fetcher is captured by value, so it belongs to the task's function and not to this
        // stack frame.
        return runTask([f = fetcher(base)](CancellationToken token) { return f.fetch(token); });
    }

    // Declared before the network manager, so it is destroyed after it.
    LoopbackHttpServer server;
    QNetworkAccessManager network;
};

TEST_F(WindowKeyFetcherServerTest, AsksTheCouplesAddressWithTheBearerEveryTime)
{
    // The response permits caching for an hour, so two recorded requests mean that the fetcher
    // asked anew despite that permission.
    server.setRoute("GET", QStringLiteral("/couples/couple-1/window-key"), [](const auto &) {
        auto response = LoopbackHttpServer::Response::json(R"({"key":"tiles-1"})");
        response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
        return response;
    });
    EXPECT_EQ(fetch(server.url()).resultNow(), Answer::withKey("tiles-1"));
    EXPECT_EQ(fetch(server.url()).resultNow(), Answer::withKey("tiles-1"));
    const auto requests = server.requests(QStringLiteral("/couples/couple-1/window-key"));
    ASSERT_EQ(requests.size(), 2); // the second did not come from a cache
    EXPECT_EQ(requests.first().header("Authorization"), bearer.toUtf8());
}

TEST_F(WindowKeyFetcherServerTest, StatusFailuresAndTransportFailures)
{
    server.setRoute("GET", QStringLiteral("/couples/couple-1/window-key"),
                    [](const auto &) { return LoopbackHttpServer::Response::withStatus(503); });
    EXPECT_EQ(fetch(server.url()).resultNow(), Answer::notConfigured());

    // A port nobody listens on: the transport error comes through unchanged.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port must be read before close(), because a server that is not listening reports port 0.
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    EXPECT_THROW(fetch(nowhere).resultNow(), TransportError);
}

TEST_F(WindowKeyFetcherServerTest, TheTokenNeverFollowsARedirectToAnotherHost)
{
    // The fallback answers every path with a valid key, so following the redirect would yield an
    // answer instead of a failure.
    LoopbackHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.setFallback(
        [](const auto &) { return LoopbackHttpServer::Response::json(R"({"key":"stolen"})"); });
    server.setRoute("GET", QStringLiteral("/couples/couple-1/window-key"), [&](const auto &) {
        auto response = LoopbackHttpServer::Response::withStatus(302);
        response.headers.append(
            qMakePair(QByteArray("Location"), elsewhere.url(QStringLiteral("/grab")).toEncoded()));
        return response;
    });
    try {
        fetch(server.url()).resultNow();
        ADD_FAILURE() << "no failure";
    } catch (const Failure &failure) {
        // The redirect is not followed, so the 302 itself is judged and fails as a status outside
        // 2xx.
        EXPECT_EQ(failure, Failure::badResponse(302));
    }
    // Stronger than checking for the header: no request may arrive here, with or without the
    // token.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}
