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
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        co_return std::nullopt;
    HttpAnswer answer;
    try {
        answer = co_await httpGet(network, QNetworkRequest(url));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (!answer.status || *answer.status < 200 || *answer.status > 299)
        co_return std::nullopt;
    const QByteArray body = answer.body;
    co_return co_await QtConcurrent::run([body] { return MediaStore::decode(body); });
}

} // namespace quillet::ArtworkLoader
