#include "http_get.h"

#include "http_request.h"

namespace quillet {

QCoro::Task<HttpAnswer> httpGet(QNetworkAccessManager &network, QNetworkRequest request,
                                CancellationToken token, qint64 maxBodySize)
{
    // A credential in the headers never goes to a host the caller did not name.
    const auto redirects =
        request.hasRawHeader("Authorization") ? detail::Redirects::sameOrigin : detail::Redirects::qtDefault;
    auto exchanging =
        detail::exchangeHttp(network, std::move(request), "GET", {}, maxBodySize, redirects, token);
    co_return co_await exchanging;
}

} // namespace quillet
