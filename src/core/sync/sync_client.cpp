#include "sync_client.h"

#include "core/app_folder.h"
#include "core/model/value_hash.h"
#include "core/model/wire.h"
#include "core/protocol/client_message.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/logging.h"
#include "core/support/network_await.h"
#include "core/support/http_get.h"
#include "core/support/transport_error.h"
#include "core/support/system_sleeper_holder.h"
#include "qt_web_socket_transport.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

namespace quillet {

namespace {

void setHeaders(QNetworkRequest &request, const CoupleToken &token)
{
    request.setRawHeader("Authorization", token.authorizationHeaderValue().toUtf8());
    request.setTransferTimeout(SyncClient::requestTimeoutMs);
}

QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QuilletCoreError &error) {
        return error.errorDescription();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

SyncClient::SyncClient(QUrl serverURL, CoupleToken token, std::optional<QString> deviceId,
                       QNetworkAccessManager *session, std::shared_ptr<WebSocketTransport> transport,
                       std::shared_ptr<DurableOutbox> outbox, Configuration configuration,
                       std::shared_ptr<Sleeping> sleeper, std::shared_ptr<Clock> clock)
    : m_serverURL(std::move(serverURL)),
      m_token(std::move(token)), m_endpoints{m_serverURL, m_token.coupleId()},
      m_deviceId(std::move(deviceId)), m_session(session), m_transport(std::move(transport)),
      m_outbox(std::move(outbox)), m_configuration(std::move(configuration)), m_sleeper(std::move(sleeper)),
      m_clock(clock ? std::move(clock) : std::shared_ptr<Clock>(&SystemClock::shared(), [](Clock *) {})),
      m_backoff(m_configuration.backoff)
{
}

SyncClient::~SyncClient()
{
    m_runTask.cancel();
    m_heartbeatTask.cancel();
    if (m_connection)
        m_connection->close();
}

std::shared_ptr<SyncClient> SyncClient::create(const QUrl &serverURL, const QString &tokenText,
                                               std::optional<QString> deviceId,
                                               QNetworkAccessManager *session)
{
    CoupleToken token(tokenText);
    auto outbox = std::make_shared<DurableOutbox>(defaultOutboxDirectory(token.coupleId()));
    return make(serverURL, std::move(token), std::move(deviceId), session,
                std::make_shared<QtWebSocketTransport>(), std::move(outbox), Configuration::standard(),
                sharedSystemSleeper());
}

QString SyncClient::defaultOutboxDirectory(const QString &coupleId)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    // The couple id comes from a parsed token (letters, numbers and "-"), so it
    // is one plain path segment.
    return QDir(base).filePath(AppFolder::current() + QStringLiteral("/outbox/") + coupleId);
}

QNetworkRequest SyncClient::socketRequest() const
{
    QNetworkRequest request(m_endpoints.webSocket());
    setHeaders(request, m_token);
    if (m_deviceId)
        request.setRawHeader(deviceIdHeader, m_deviceId->toUtf8());
    return request;
}

QNetworkRequest SyncClient::snapshotRequest() const
{
    QNetworkRequest request(m_endpoints.snapshot());
    setHeaders(request, m_token);
    return request;
}

// ---- lifecycle -----------------------------------------------------------------

void SyncClient::connect()
{
    if (m_runTask)
        return;
    m_state = ConnectionState::connecting();
    const quint64 generation = ++m_generation;
    std::weak_ptr<SyncClient> weak = weak_from_this();
    m_runTask = spawn([weak, generation](CancellationToken token) -> QCoro::Task<> {
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->runLoop(token, generation);
    });
}

void SyncClient::disconnect()
{
    ++m_generation;
    m_runTask.cancel();
    m_runTask = {};
    m_heartbeatTask.cancel();
    m_heartbeatTask = {};
    if (auto connection = std::exchange(m_connection, nullptr))
        connection->close();
    m_state = ConnectionState::stopped();
}

void SyncClient::shutdown()
{
    disconnect();
    m_messages.finish();
}

// ---- the connection loop ---------------------------------------------------------

QCoro::Task<> SyncClient::runLoop(CancellationToken token, quint64 generation)
{
    auto stop = [this, generation] {
        if (isCurrent(generation) && !m_state.is<ConnectionState::Rejected>())
            m_state = ConnectionState::stopped();
    };
    for (;;) {
        if (token.isCancelled() || !isCurrent(generation))
            co_return stop();

        m_state = ConnectionState::connecting();
        const QUrl url = m_endpoints.webSocket();
        const QString host = url.host(QUrl::FullyEncoded);
        qCInfo(lcSync).noquote() << QStringLiteral("connecting attempt %1 to %2")
                                        .arg(m_backoff.attempt + 1)
                                        .arg(host.isEmpty() ? QStringLiteral("?") : host);

        std::shared_ptr<WebSocketConnection> connection;
        TaskHandle<> heartbeat;
        std::exception_ptr failure;
        try {
            auto opening = m_transport->connect(socketRequest());
            connection = co_await opening;
            if (isCurrent(generation) && !token.isCancelled()) {
                m_connection = connection;
                m_state = ConnectionState::connected();
                qCInfo(lcSync).noquote() << QStringLiteral("socket open");
                heartbeat = startHeartbeat(connection);
                if (m_configuration.retransmitOnConnect)
                    co_await retransmitPending(connection);
            }
            co_await receiveLoop(connection, token, generation);
        } catch (const CancellationError &) {
            // disconnect() while waiting: cleaned up below.
        } catch (...) {
            failure = std::current_exception();
        }

        bool rejected = false;
        if (failure && isCurrent(generation)) {
            try {
                std::rethrow_exception(failure);
            } catch (const QuilletCoreError &error) {
                if (error.is<QuilletCoreError::TransportClosed>()) {
                    qCInfo(lcSync).noquote() << QStringLiteral("connection closed; reconnecting");
                } else if (error.is<QuilletCoreError::Unauthorized>()) {
                    rejected = true;
                } else {
                    qCCritical(lcSync).noquote()
                        << QStringLiteral("connection ended: %1").arg(describe(failure));
                }
            } catch (...) {
                qCCritical(lcSync).noquote() << QStringLiteral("connection ended: %1").arg(describe(failure));
            }
        }

        // This attempt's heartbeat and socket go, whatever a newer loop holds.
        heartbeat.cancel();
        if (connection)
            connection->close();
        if (isCurrent(generation)) {
            if (m_heartbeatTask == heartbeat)
                m_heartbeatTask = {};
            if (m_connection == connection)
                m_connection = nullptr;
        }

        if (rejected) {
            qCCritical(lcSync).noquote() << QStringLiteral("the room refused this token; not reconnecting");
            m_state = ConnectionState::rejected();
            m_messages.yield(ServerMessage{ServerMessage::Error{
                ServerErrorCode::unauthorized(), QStringLiteral("this Mac's token was replaced")}});
            // The run task stays, so connect() does nothing until disconnect().
            co_return;
        }

        if (token.isCancelled() || !isCurrent(generation))
            co_return stop();
        const double delay = m_backoff.nextDelay();
        m_state = ConnectionState::waiting(m_backoff.attempt, delay);
        bool slept = true;
        try {
            co_await m_sleeper->sleep(delay, token);
        } catch (...) {
            slept = false;
        }
        if (!slept)
            co_return stop();
    }
}

QCoro::Task<> SyncClient::receiveLoop(std::shared_ptr<WebSocketConnection> connection,
                                      CancellationToken token, quint64 generation)
{
    bool first = true;
    for (;;) {
        if (token.isCancelled())
            co_return;
        auto receiving = connection->receive(token);
        const WebSocketFrame frame = co_await receiving;
        if (first && isCurrent(generation)) {
            // Any frame, a heartbeat answer too, shows the room is reachable.
            m_backoff.reset();
        }
        first = false;

        const auto text = frame.textValue();
        if (text && (*text == heartbeatAck || *text == heartbeatFrame))
            continue;
        std::optional<ServerMessage> message;
        try {
            message = Wire::decode<ServerMessage>(frame.payload());
        } catch (const std::exception &) {
            continue; // a frame that does not read is dropped
        }
        if (const auto *ack = message->as<ServerMessage::Ack>()) {
            try {
                auto acking = m_outbox->markAcked(ack->batchId);
                co_await acking;
            } catch (const std::exception &) {
                // The file stays; the batch is resent and acked again later.
            }
        }
        qCDebug(lcSync) << "received" << message->type();
        m_messages.yield(std::move(*message));
    }
}

QCoro::Task<> SyncClient::retransmitPending(std::shared_ptr<WebSocketConnection> connection)
{
    for (const OutboxBatch &batch : m_outbox->pending()) {
        bool sent = true;
        try {
            auto transmitting = transmit(batch, connection);
            co_await transmitting;
        } catch (...) {
            sent = false;
        }
        if (!sent)
            co_return; // the rest wait for the next connect
    }
}

QCoro::Task<> SyncClient::transmit(OutboxBatch batch, std::shared_ptr<WebSocketConnection> connection)
{
    const QByteArray bytes = Wire::encode(ClientMessage::ops(batch.batchId, batch.ops));
    auto sending = connection->send(WebSocketFrame::text(QString::fromUtf8(bytes)));
    co_await sending;
}

TaskHandle<> SyncClient::startHeartbeat(std::shared_ptr<WebSocketConnection> connection)
{
    m_heartbeatTask.cancel();
    m_heartbeatTask = {};
    const double interval = m_configuration.heartbeatInterval;
    if (!(interval > 0))
        return {};
    // Holds the sleeper and the socket, not the client.
    m_heartbeatTask =
        spawn([sleeper = m_sleeper, interval, connection](CancellationToken token) -> QCoro::Task<> {
            for (;;) {
                if (token.isCancelled())
                    co_return;
                auto sleeping = sleeper->sleep(interval, token);
                co_await sleeping;
                if (token.isCancelled())
                    co_return;
                auto sending = connection->send(WebSocketFrame::text(heartbeatFrame));
                co_await sending;
            }
        });
    return m_heartbeatTask;
}

// ---- sending ---------------------------------------------------------------------

QCoro::Task<SendOutcome> SyncClient::send(std::vector<Op> ops, QUuid batchId)
{
    auto self = shared_from_this();
    // Stamped at whole milliseconds so the batch equals itself after a reload.
    const Date createdAt = Wire::truncatedToMilliseconds(m_clock->now());
    auto appending = m_outbox->append(std::move(ops), batchId, createdAt);
    OutboxBatch stored = co_await appending;
    auto connection = m_connection;
    if (!connection)
        co_return SendOutcome::queued(std::move(stored));
    bool sent = true;
    try {
        auto transmitting = transmit(stored, connection);
        co_await transmitting;
    } catch (...) {
        sent = false; // waits in the outbox
    }
    co_return sent ? SendOutcome::transmitted(std::move(stored)) : SendOutcome::queued(std::move(stored));
}

QCoro::Task<> SyncClient::sendPresence(std::optional<NowPlaying> nowPlaying, std::optional<Here> here,
                                       Activity activity)
{
    auto self = shared_from_this();
    auto connection = m_connection;
    if (!connection)
        co_return;
    try {
        const QByteArray bytes =
            Wire::encode(ClientMessage::presence(std::move(nowPlaying), std::move(here), activity));
        auto sending = connection->send(WebSocketFrame::text(QString::fromUtf8(bytes)));
        co_await sending;
    } catch (...) {
        // Presence is never repeated; the next one replaces it.
    }
}

QCoro::Task<> SyncClient::resendPending()
{
    auto self = shared_from_this();
    if (auto connection = m_connection) {
        auto resending = retransmitPending(connection);
        co_await resending;
    }
}

QCoro::Task<std::vector<OutboxBatch>> SyncClient::pending()
{
    co_return m_outbox->pending();
}

QCoro::Task<qsizetype> SyncClient::pendingCount()
{
    co_return m_outbox->count();
}

std::vector<Op> SyncClient::pendingOps() const
{
    std::vector<Op> ops;
    for (const OutboxBatch &batch : m_outbox->pending())
        ops.insert(ops.end(), batch.ops.begin(), batch.ops.end());
    return ops;
}

QCoro::Task<Board> SyncClient::snapshot(CancellationToken token)
{
    auto self = shared_from_this();
    if (!m_session)
        throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("No network session."));
    auto fetching = httpGet(*m_session, snapshotRequest(), token);
    const HttpAnswer answer = co_await fetching;
    if (!answer.isSuccess())
        throw QuilletCoreError::badServerResponse(*answer.status);
    co_return Wire::decode<Board>(answer.body);
}

size_t qHash(const SyncClient::Configuration &configuration, size_t seed)
{
    size_t hash = ValueHash::ofDouble(configuration.heartbeatInterval, seed);
    hash = ValueHash::combine(hash, qHash(configuration.backoff));
    return ValueHash::combine(hash, ::qHash(configuration.retransmitOnConnect));
}

} // namespace quillet
