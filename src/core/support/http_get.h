#pragma once

#include "cancellation.h"
#include "http_answer.h"
#include "http_request.h"

#include <QCoro/QCoroTask>
#include <QNetworkRequest>

class QNetworkAccessManager;

namespace quillet {

// Sends a GET to a public service and waits for the whole answer. A status
// outside 2xx is an answer, not a failure; no answer at all throws
// TransportError, a body over `maxBodySize` AnswerTooLargeError; cancelling `token`
// aborts the request and throws CancellationError. Redirects follow Qt's
// default (never from https to http), except that a request carrying an
// Authorization header never follows one to another origin. Requests that
// carry the device token use sendHttpRequest (http_request.h).
QCoro::Task<HttpAnswer> httpGet(QNetworkAccessManager &network, QNetworkRequest request,
                                CancellationToken token = {},
                                qint64 maxBodySize = HttpRequest::defaultMaxBodySize);

} // namespace quillet
