/*
 * Lets a coroutine wait for a network reply. Finishing, destruction and cancelling all fire one
 * wakeup, so waking doesn't tell the cause; the token and the guarded pointer are checked
 * afterwards to find it. A reply that finished with an error returns normally.
 */
#include "network_await.h"

#include "transport_error.h"

#include <QNetworkReply>

namespace quillet {

QCoro::Task<> awaitReply(QNetworkReply *reply, CancellationToken token)
{
    QPointer<QNetworkReply> guarded(reply);
    if (token.isCancelled()) {
        reply->abort();
        throw CancellationError();
    }
    // A finished reply won't emit finished() again, so waiting for it would never end.
    if (!reply->isFinished()) {
        auto wakeup = detail::Wakeup::create();
        QObject context;
        QObject::connect(reply, &QNetworkReply::finished, &context, [wakeup] { wakeup->fire(); });
        QObject::connect(reply, &QObject::destroyed, &context, [wakeup] { wakeup->fire(); });
        auto registration = token.onCancel([wakeup, guarded] {
            if (guarded)
                guarded->abort();
            wakeup->fire();
        });
        co_await wakeup->wait();
    }
    // Tested first, so cancelling wins even when the reply is gone too.
    if (token.isCancelled())
        throw CancellationError();
    // Its manager took it down unanswered; the caller must not read it.
    if (!guarded)
        throw TransportError(QNetworkReply::OperationCanceledError,
                             QStringLiteral("The request ended before the server answered."));
}

} // namespace quillet
