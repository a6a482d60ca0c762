#pragma once

#include "cancellation.h"
#include "wakeup.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class QNetworkReply;

namespace quillet {

// Waits for `reply` to finish. Cancelling `token` aborts the request and fails
// with CancellationError; a reply destroyed meanwhile (with its manager) fails
// with TransportError. The caller keeps ownership of the reply.
QCoro::Task<> awaitReply(QNetworkReply *reply, CancellationToken token = {});

// Waits for `sender` to emit `signal` (or be destroyed). Cancelling `token`
// fails with CancellationError.
template <typename Sender, typename Signal>
QCoro::Task<> awaitSignal(Sender *sender, Signal signal, CancellationToken token = {})
{
    token.throwIfCancelled();
    auto wakeup = detail::Wakeup::create();
    QObject context;
    QObject::connect(sender, signal, &context, [wakeup](auto &&...) { wakeup->fire(); });
    QObject::connect(sender, &QObject::destroyed, &context, [wakeup] { wakeup->fire(); });
    auto registration = token.onCancel([wakeup] { wakeup->fire(); });
    co_await wakeup->wait();
    token.throwIfCancelled();
}

} // namespace quillet
