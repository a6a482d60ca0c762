/*
 * Sends requests through sendHttpRequest and httpGet to loopback servers and checks both the
 * answer and what each server received. Two servers on different ports of one host act as two
 * origins, so the request count of the second shows whether a redirect carried anything across.
 * The fixture tests set routes, build a request with the bearer value, run it to its end on the
 * event loop and compare status, headers and body. The size limit is checked with a normal answer
 * and with one whose end is known only when the socket closes.
 */
#include "core/support/http_get.h"
#include "core/support/http_request.h"
#include "core/support/transport_error.h"

#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::LoopbackHttpServer;
using quillet::test::runTask;
using Response = LoopbackHttpServer::Response;

namespace {

// The full Authorization value, scheme included, so tests can compare it byte for byte with the
// header a server received.
const QString bearer = QStringLiteral("Bearer pl1.couple-1.a.s3cretalpha");

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(elsewhere.listen());
        // Answers paths that have no route with a 200 and a body, so a redirect followed by
        // mistake shows up as a success instead of a failed connection.
        elsewhere.setFallback([](const auto &) { return Response::json("{\"stolen\":true}"); });
    }

    // Waits for the request to finish. A transport failure comes out of resultNow as an exception,
    // so tests that expect one call runTask themselves.
    HttpAnswer send(HttpRequest request)
    {
        return runTask([&](CancellationToken token) { return sendHttpRequest(network, request, token); })
            .resultNow();
    }

    // Members are destroyed in reverse order, so the network manager goes first, while both
    // servers still exist.
    LoopbackHttpServer server;
    LoopbackHttpServer elsewhere; // another origin: another port of the same host
    QNetworkAccessManager network;
};

} // namespace

TEST(HttpOrigin, SchemeHostAndPortMustAllAgree)
{
    struct Case {
        const char *a;
        const char *b;
        bool same;
    };
    // A missing port counts as the scheme's default, 443 for https and 80 for http; path, query
    // and the case of the host play no part. The row with board.example as a mere prefix of the
    // other host catches a comparison that looks only at how the names begin.
    const Case cases[] = {
        {"https://board.example/couples/x/snapshot", "https://board.example/elsewhere?q=1", true},
        {"https://board.example/", "https://BOARD.example:443/", true},
        {"http://board.example/", "http://board.example:80/", true},
        {"https://board.example/", "http://board.example/", false},
        {"https://board.example/", "https://board.example:8443/", false},
        {"https://board.example/", "https://evil.example/", false},
        {"https://board.example/", "https://board.example.evil.example/", false},
        {"http://127.0.0.1:4000/", "http://127.0.0.1:4001/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSameOrigin(QUrl(c.a), QUrl(c.b)), c.same) << c.a << " vs " << c.b;
}

TEST_F(HttpRequestTest, ARedirectToAnotherOriginIsNotFollowedAndItsStatusIsTheAnswer)
{
    // Five codes times three methods give the 15 requests counted at the end, one for each send; a
    // retry, or a hop back to this server, would raise that number.
    for (const int code : {301, 302, 303, 307, 308}) {
        for (const char *method : {"GET", "POST", "PUT"}) {
            server.setRoute(method, QStringLiteral("/couples/c/thing"),
                            Response::redirect(code, elsewhere.url(QStringLiteral("/collect"))));
            HttpRequest request =
                HttpRequest::withBearer(method, server.url(QStringLiteral("/couples/c/thing")), bearer);
            request.body = "{\"code\":\"123456\"}";
            request.header("Content-Type", "application/json");
            const HttpAnswer answer = send(request);
            EXPECT_EQ(answer.status, code) << method;
            EXPECT_FALSE(answer.isSuccess());
            EXPECT_TRUE(answer.body.isEmpty());
        }
    }
    // The other origin never heard of the token, nor of anything else.
    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_EQ(server.requestCount(), 15);
}

TEST_F(HttpRequestTest, ARedirectWithinTheOriginIsFollowedWithTheHeaders)
{
    // The target is relative and is resolved against the request's own URL, so this hop stays
    // within the origin.
    server.setRoute("GET", QStringLiteral("/old"), Response::redirect(302, QUrl(QStringLiteral("/new"))));
    server.setRoute("GET", QStringLiteral("/new"), Response::json("{\"ok\":true}"));
    const HttpAnswer answer =
        send(HttpRequest::withBearer("GET", server.url(QStringLiteral("/old")), bearer));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"ok\":true}");
    EXPECT_EQ(answer.header("content-type"), "application/json");
    ASSERT_EQ(server.requests(QStringLiteral("/new")).size(), 1);
    EXPECT_EQ(server.requests(QStringLiteral("/new"))[0].header("Authorization"), bearer.toUtf8());

    // A hop that then leaves the origin stops there, and says so.
    quillet::test::LogCapture logs;
    // With the route replaced, the path is /old, then /new, then the other server. The origin is
    // checked at each hop, and the answer is the 307 of the hop that was refused, not the 302
    // before it.
    server.setRoute("GET", QStringLiteral("/new"),
                    Response::redirect(307, elsewhere.url(QStringLiteral("/x"))));
    EXPECT_EQ(send(HttpRequest::withBearer("GET", server.url(QStringLiteral("/old")), bearer)).status, 307);
    EXPECT_EQ(elsewhere.requestCount(), 0);
    // The whole list is compared: the permitted hop from /old to /new logs nothing, and the
    // refusal names the two servers without the paths /new and /x.
    EXPECT_EQ(logs.lines(),
              QStringList{QStringLiteral("com.hallowby.plimsy.app: refused a redirect from %1 to %2")
                              .arg(server.url().toString(), elsewhere.url().toString())});
}

TEST_F(HttpRequestTest, MethodHeadersAndBodyGoOutAsGiven)
{
    server.setRoute("PUT", QStringLiteral("/media/1"), Response::withStatus(204));
    server.setRoute("GET", QStringLiteral("/missing"), Response::withStatus(404, "nope"));
    HttpRequest put = HttpRequest::withBearer("PUT", server.url(QStringLiteral("/media/1")), bearer);
    put.header("Content-Type", "image/jpeg");
    put.body = QByteArray(1000, 'x');
    EXPECT_EQ(send(put).status, 204);
    // The recorded headers can be looked up in either case: they were set as Content-Type and are
    // found as content-type.
    const auto received = server.requests(QStringLiteral("/media/1"));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].method, "PUT");
    EXPECT_EQ(received[0].header("authorization"), bearer.toUtf8());
    EXPECT_EQ(received[0].header("content-type"), "image/jpeg");
    EXPECT_EQ(received[0].body, put.body);

    // A status outside 2xx is an answer with its body.
    const HttpAnswer missing =
        send(HttpRequest::withBearer("GET", server.url(QStringLiteral("/missing")), bearer));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "nope");
}

TEST_F(HttpRequestTest, AnAnswerOverTheLimitIsRefusedAndOneAtItIsKept)
{
    server.setRoute("GET", QStringLiteral("/big"), Response::json(QByteArray(4096, 'a')));
    HttpRequest request = HttpRequest::withBearer("GET", server.url(QStringLiteral("/big")), bearer);
    // The limit is inclusive: 4096 bytes pass with a limit of 4096, and the same answer is refused
    // with 4095.
    request.maxBodySize = 4096;
    EXPECT_EQ(send(request).body.size(), 4096);

    request.maxBodySize = 4095;
    quillet::test::LogCapture logs;
    // Run without the send helper so that the exception can be caught at resultNow and its text
    // compared.
    const auto refused =
        runTask([&](CancellationToken token) { return sendHttpRequest(network, request, token); });
    try {
        refused.resultNow();
        ADD_FAILURE() << "an answer over the limit was accepted";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The server's answer was larger than 4095 bytes."));
    }
    EXPECT_EQ(logs.lines(),
              QStringList{QStringLiteral("com.hallowby.plimsy.app: refused an answer over 4095 bytes from %1")
                              .arg(server.url().toString())});
}

TEST_F(HttpRequestTest, AnAnswerOfUnannouncedLengthIsCutAtTheLimit)
{
    // No Content-Length: the body runs until the server closes, so only the
    // bytes as they arrive can be counted.
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
    QObject::connect(&raw, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = raw.nextPendingConnection();
        // The answer goes out as soon as request bytes arrive, and closing the socket is what
        // marks the end of the body.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(64 * 1024, 'z'));
            // disconnectFromHost writes out what is still pending before it closes, so all 65536
            // bytes can reach the client.
            socket->disconnectFromHost();
        });
    });
    HttpRequest request = HttpRequest::withBearer(
        "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(raw.serverPort())), bearer);
    // The same boundary as with an ordinary answer: 65536 bytes pass at a limit of 65536 and fail
    // at 65535.
    request.maxBodySize = 64 * 1024;
    EXPECT_EQ(send(request).body.size(), 64 * 1024);
    request.maxBodySize = 64 * 1024 - 1;
    EXPECT_THROW(runTask([&](CancellationToken token) {
                     return sendHttpRequest(network, request, token);
                 }).resultNow(),
                 TransportError);
}

TEST_F(HttpRequestTest, APlainGetFollowsRedirectsUnlessItCarriesAuthorization)
{
    // Public services (weather, artwork, place names) may move; a credential may not.
    server.setRoute("GET", QStringLiteral("/moved"),
                    Response::redirect(302, elsewhere.url(QStringLiteral("/here"))));
    QNetworkRequest plain(server.url(QStringLiteral("/moved")));
    const auto followed = runTask([&](CancellationToken token) { return httpGet(network, plain, token); });
    EXPECT_EQ(followed.resultNow().status, 200);
    EXPECT_EQ(elsewhere.requestCount(), 1);

    // A copy that differs only in the added header, so the header alone decides whether the
    // redirect is followed.
    QNetworkRequest carrying = plain;
    carrying.setRawHeader("Authorization", bearer.toUtf8());
    const auto refused = runTask([&](CancellationToken token) { return httpGet(network, carrying, token); });
    EXPECT_EQ(refused.resultNow().status, 302);
    // Still the one request from the plain GET; the one with the credential added none.
    EXPECT_EQ(elsewhere.requestCount(), 1);
}
