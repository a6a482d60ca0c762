#include "http_get.h"

#include "network_await.h"
#include "transport_error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>

namespace quillet {

QCoro::Task<HttpAnswer> httpGet(QNetworkAccessManager &network, QNetworkRequest request,
                                CancellationToken token)
{
    token.throwIfCancelled();
    // Guarded: the manager deletes its replies when it goes, perhaps mid-request.
    const QPointer<QNetworkReply> reply(network.get(request));
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    co_await awaitReply(reply.data(), token);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return HttpAnswer{status.toInt(), reply->readAll()};
    if (reply->error() != QNetworkReply::NoError)
        throw TransportError(reply->error(), reply->errorString());
    co_return HttpAnswer{std::nullopt, reply->readAll()};
}

} // namespace quillet
