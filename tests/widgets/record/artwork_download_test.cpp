/*
 * Serves pictures, redirects and errors from a loopback HTTP server and checks which of them the
 * artwork download turns into an image. Each test sets up its routes, then calls the local fetch
 * helper, which runs the coroutine under test to its end and hands back an optional image. An
 * empty optional stands for a refusal, whatever the reason.
 */
#include "support/loopback_http_server.h"
#include "support/task_runner.h"
#include "widgets/items/artwork_download.h"

#include <QBuffer>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

LoopbackHttpServer::Response picture(const QByteArray &bytes)
{
    LoopbackHttpServer::Response response;
    response.body = bytes;
    response.contentType = "image/png";
    return response;
}

LoopbackHttpServer::Response redirectTo(const QByteArray &location)
{
    LoopbackHttpServer::Response response = LoopbackHttpServer::Response::withStatus(302);
    response.headers.append({"Location", location});
    return response;
}

// Each call has a network manager of its own, so no connection state passes from one download to
// the next. A task that did not finish fails the test and yields an empty optional, because
// resultNow needs a finished task.
std::optional<QImage> fetch(const QUrl &url, qint64 cap = ArtworkDownload::maxBytes)
{
    QNetworkAccessManager network;
    auto task = runTask([&](CancellationToken token) -> QCoro::Task<std::optional<QImage>> {
        co_return co_await ArtworkDownload::fetch(network, url, cap, token);
    });
    EXPECT_TRUE(task.isFinished());
    return task.isFinished() ? task.resultNow() : std::nullopt;
}

} // namespace

TEST(ArtworkDownload, FetchesWebCoversScaledDown)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    server.setRoute("GET", "/small.png", picture(png(120, 80)));
    server.setRoute("GET", "/large.png", picture(png(2000, 1000)));
    server.setRoute("GET", "/moved", redirectTo(server.url("/small.png").toEncoded()));

    const auto small = fetch(server.url("/small.png"));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(120, 80));
    const auto large = fetch(server.url("/large.png"));
    ASSERT_TRUE(large);
    // The longer side comes down to 640 and the proportions stay: 2000 x 1000 times 0.32 is 640 x
    // 320. The 120 x 80 picture above is not scaled up.
    EXPECT_EQ(large->size(), QSize(640, 320));
    EXPECT_TRUE(fetch(server.url("/moved")));
}

TEST(ArtworkDownload, RefusesWhatIsNotASmallWebPicture)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    server.setRoute("GET", "/big.png", picture(png(300, 300)));
    server.setRoute("GET", "/text", LoopbackHttpServer::Response::json("{\"not\":\"a picture\"}"));
    // The body is a valid picture, so the status alone has to cause the refusal.
    server.setRoute("GET", "/gone", LoopbackHttpServer::Response::withStatus(404, png(10, 10)));
    server.setRoute("GET", "/to-file", redirectTo("file:///etc/hostname"));

    EXPECT_FALSE(fetch(server.url("/big.png"), 200)) << "over the size cap";
    EXPECT_FALSE(fetch(server.url("/text")));
    EXPECT_FALSE(fetch(server.url("/gone")));
    EXPECT_FALSE(fetch(server.url("/to-file")));
    // Counted after the server's own routes, so the loop below must leave the number as it is.
    const int asked = server.requestCount();
    for (const char *url : {"file:///etc/hostname", "qrc:/quillet/design/fonts/OFL-Gaegu.txt",
                            "data:image/png;base64,iVBORw0KGgo="})
        EXPECT_FALSE(fetch(QUrl(url))) << url;
    EXPECT_EQ(server.requestCount(), asked);
}
