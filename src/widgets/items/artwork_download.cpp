#include "artwork_download.h"

#include "core/support/http_request.h"
#include "core/support/transport_error.h"
#include "widgets/items/artwork_lookup.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

namespace quillet::ArtworkDownload {

std::optional<QImage> decode(const QByteArray &bytes, int side)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(64); // megabytes
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > side || size.height() > side))
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

QCoro::Task<std::optional<QImage>> fetch(QNetworkAccessManager &network, QUrl url, qint64 byteCap,
                                         CancellationToken token)
{
    if (!isFetchableArtworkUrl(url))
        co_return std::nullopt;
    HttpRequest request;
    request.url = url;
    request.maxBodySize = byteCap;
    request.header("Accept", "image/*");
    HttpAnswer answer;
    try {
        // Redirects stay within the cover's own origin.
        answer = co_await sendHttpRequest(network, std::move(request), token);
    } catch (const TransportError &) {
        co_return std::nullopt; // no answer, or a body over the cap
    }
    if (!answer.status || !answer.isSuccess())
        co_return std::nullopt;
    // Decoded off the main thread. The future is awaited from a named
    // variable: awaiting the temporary inside co_return read freed memory
    // with this compiler.
    QFuture<std::optional<QImage>> decoding =
        QtConcurrent::run([body = std::move(answer.body)] { return decode(body); });
    std::optional<QImage> image = co_await decoding;
    co_return image;
}

} // namespace quillet::ArtworkDownload
