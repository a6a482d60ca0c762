#include "artwork_download.h"

#include "core/support/network_await.h"
#include "widgets/items/artwork_lookup.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>

#include <QPointer>
#include <QScopeGuard>

#include <memory>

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
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    request.setRawHeader("Accept", "image/*");
    // Guarded: the manager deletes its replies when it goes, perhaps mid-request.
    const QPointer<QNetworkReply> reply(network.get(request));
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    // A redirect may only lead to another web address, and never from
    // https down to http.
    QObject::connect(reply.data(), &QNetworkReply::redirected, reply.data(),
                     [reply = reply.data()](const QUrl &to) {
                         const bool downgrade = reply->url().scheme().toLower() == QLatin1String("https") &&
                                                to.scheme().toLower() != QLatin1String("https");
                         if (isFetchableArtworkUrl(to) && !downgrade)
                             emit reply->redirectAllowed();
                         else
                             reply->abort();
                     });
    auto tooLarge = std::make_shared<bool>(false);
    const auto check = [reply = reply.data(), byteCap, tooLarge](qint64 received, qint64 total) {
        if (received > byteCap || total > byteCap) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(), check);
    QObject::connect(
        reply.data(), &QNetworkReply::metaDataChanged, reply.data(), [reply = reply.data(), check] {
            bool known = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known)
                check(0, length);
        });
    co_await awaitReply(reply.data(), token);
    if (!reply || *tooLarge || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299 || !isFetchableArtworkUrl(reply->url()))
        co_return std::nullopt;
    const QByteArray body = reply->readAll();
    if (body.size() > byteCap)
        co_return std::nullopt;
    // Decoded off the main thread. The future is awaited from a named
    // variable: awaiting the temporary inside co_return read freed memory
    // with this compiler.
    QFuture<std::optional<QImage>> decoding = QtConcurrent::run([body] { return decode(body); });
    std::optional<QImage> image = co_await decoding;
    co_return image;
}

} // namespace quillet::ArtworkDownload
