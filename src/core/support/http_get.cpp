#include "http_get.h"

#include "network_await.h"
#include "transport_error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace quillet {

QCoro::Task<HttpAnswer> httpGet(QNetworkAccessManager &network, QNetworkRequest request,
                                CancellationToken token)
{
    token.throwIfCancelled();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network.get(request), [](QNetworkReply *r) { r->deleteLater(); });
    co_await awaitReply(reply.get(), token);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return HttpAnswer{status.toInt(), reply->readAll()};
    if (reply->error() != QNetworkReply::NoError)
        throw TransportError(reply->error(), reply->errorString());
    co_return HttpAnswer{std::nullopt, reply->readAll()};
}

} // namespace quillet
