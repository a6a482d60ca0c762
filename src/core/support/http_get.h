#pragma once

#include "cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>

#include <optional>

class QNetworkAccessManager;

namespace quillet {

// What a server answered: its HTTP status (nothing when the answer was not an
// HTTP response) and the body, whatever the status.
struct HttpAnswer {
    std::optional<int> status;
    QByteArray body;

    bool isSuccess() const { return !status || (*status >= 200 && *status <= 299); }
};

// Sends a GET and waits for the whole answer. A status outside 2xx is an
// answer, not a failure; no answer at all throws TransportError; cancelling
// `token` aborts the request and throws CancellationError.
QCoro::Task<HttpAnswer> httpGet(QNetworkAccessManager &network, QNetworkRequest request,
                                CancellationToken token = {});

} // namespace quillet
