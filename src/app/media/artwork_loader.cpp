/*
 * Fetches a picture over HTTP and decodes it on the thread pool, turning each kind of failure into
 * an empty result.
 */
#include "artwork_loader.h"

#include "core/support/http_get.h"
#include "media_store.h"

#include <QCoroFuture>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

namespace quillet::ArtworkLoader {

QCoro::Task<std::optional<QImage>> image(QNetworkAccessManager &network, QUrl url)
{
    const QString scheme = url.scheme().toLower();
    // Another scheme, such as file:, ends here before a request is made.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        co_return std::nullopt;
    const QNetworkRequest request(url);
    HttpAnswer answer;
    try {
        answer = co_await httpGet(network, request);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    // A missing status fails like a 404 does; only 200 to 299 goes on to decoding.
    if (!answer.status || *answer.status < 200 || *answer.status > 299)
        co_return std::nullopt;
    const QByteArray body = answer.body;
    // Named, not a temporary inside co_await: GCC 12 may destroy such a temporary twice.
    auto decoding = QtConcurrent::run([body] { return MediaStore::decode(body); });
    auto image = co_await decoding;
    co_return image;
}

} // namespace quillet::ArtworkLoader
