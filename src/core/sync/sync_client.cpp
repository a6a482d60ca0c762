/*
 * Keeps one room connection going and stores outgoing batches until they are acknowledged.
 * connect() spawns runLoop, which opens a socket, starts the heartbeat, resends stored batches and
 * then receives until the socket fails, waiting out a backoff delay before it tries again. Decoded
 * frames go to m_messages; send() appends to the outbox first and transmits second, and a batch
 * leaves the outbox through markAcked. connect() and disconnect() both raise m_generation, and a
 * loop resumed after an await compares its own number with it before it changes the shared
 * connection, backoff or state.
 */
#include "sync_client.h"

#include "core/app_folder.h"
#include "core/logic/board_logic.h"
#include "core/model/value_hash.h"
#include "core/model/wire.h"
#include "core/model/wire_decoding_error.h"
#include "core/protocol/client_message.h"
#include "core/protocol/quillet_core_error.h"
#include "core/support/event_loop_turn.h"
#include "core/support/failure_sentence.h"
#include "core/support/http_request.h"
#include "core/support/logging.h"
#include "core/support/network_await.h"
#include "core/support/system_sleeper_holder.h"
#include "core/support/transport_error.h"
#include "qt_web_socket_transport.h"

#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace quillet {

namespace {

// Frames and snapshots larger than this are read on a worker thread: a board
// of thousands of items never holds up the event loop.
constexpr qsizetype largeBytes = 64 * 1024;

// A receive loop with frames queued up hands the event loop a turn after
// this long, so a flood of frames never holds up the windows.
constexpr qint64 busySliceMs = 20;

// A frame read: its message (none when it does not read) and, for a welcome,
// how many of its board's items the caps left out.
struct ReadFrame {
    std::optional<ServerMessage> message;
    qsizetype dropped = 0;
};

// Turns a decoding exception into an empty message, so one unreadable frame costs itself and not
// the connection. It may run on a worker thread and therefore must not touch the client.
ReadFrame readFrame(const QByteArray &payload)
{
    ReadFrame read;
    try {
        read.message = Wire::decode<ServerMessage>(payload);
    } catch (const std::exception &) {
        return read;
    }
    // The caps are applied before the board leaves here, so readers of the messages get the
    // trimmed one. The dropped count travels along because the caller does the logging.
    if (auto *welcome = std::get_if<ServerMessage::Welcome>(&read.message->value)) {
        BoardLogic::CappedBoard capped = BoardLogic::withinCaps(std::move(welcome->board));
        welcome->board = std::move(capped.board);
        read.dropped = capped.dropped;
    }
    return read;
}

// The payload is taken by value because the coroutine must own it across its suspension. A frame
// of exactly 65536 bytes is still read inline; 65537 bytes go to a worker.
QCoro::Task<ReadFrame> readFrameAside(QByteArray payload)
{
    if (payload.size() <= largeBytes)
        co_return readFrame(payload);
    // The worker captures its own QByteArray, so the bytes stay alive even if this coroutine is
    // destroyed before the read ends.
    auto reading = QtConcurrent::run([payload] { return readFrame(payload); });
    const ReadFrame read = co_await reading;
    co_return read;
}

// A board the room sent as its snapshot, held to the caps; throws what
// decoding threw.
QCoro::Task<BoardLogic::CappedBoard> readBoardAside(QByteArray body)
{
    if (body.size() <= largeBytes)
        co_return BoardLogic::withinCaps(Wire::decode<Board>(body));
    using Outcome = std::variant<BoardLogic::CappedBoard, WireDecodingError>;
    // Errors come back as values and are thrown again on the awaiting side. Left to cross the
    // future as exceptions, types not derived from QException would surface as
    // QUnhandledException, and callers could no longer catch a WireDecodingError.
    auto reading = QtConcurrent::run([body]() -> Outcome {
        try {
            return BoardLogic::withinCaps(Wire::decode<Board>(body));
        } catch (const WireDecodingError &error) {
            return error;
        } catch (const std::exception &error) {
            // Folded into the one error type the variant holds, with the original text kept for
            // the log.
            return WireDecodingError(WireDecodingError::Kind::dataCorrupted, QString(),
                                     QString::fromUtf8(error.what()));
        }
    });
    Outcome outcome = co_await reading;
    if (auto *error = std::get_if<WireDecodingError>(&outcome))
        throw *error;
    co_return std::move(std::get<BoardLogic::CappedBoard>(outcome));
}

void logDropped(const char *what, qsizetype dropped)
{
    if (dropped > 0)
        qCWarning(lcSync).noquote()
            << QStringLiteral("the room's %1 held %2 items beyond the board's caps; they were left out")
                   .arg(QLatin1String(what))
                   .arg(dropped);
}

void setHeaders(QNetworkRequest &request, const CoupleToken &token)
{
    request.setRawHeader("Authorization", token.authorizationHeaderValue().toUtf8());
    request.setTransferTimeout(SyncClient::requestTimeoutMs);
}

} // namespace

// The endpoints are built from m_serverURL and m_token, not from the parameters, which have been
// moved from by then; m_backoff likewise reads m_configuration. The members they read must
// therefore stay declared ahead of them. A null clock becomes the shared system clock, under a
// deleter that does nothing because that object is not ours to free.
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

// Stops the tasks and the socket without announcing a state, since receivers would be handed an
// object already being destroyed.
SyncClient::~SyncClient()
{
    m_runTask.cancel();
    m_heartbeatTask.cancel();
    if (m_connection)
        m_connection->close();
}

// Builds the outbox in the calling thread before it returns; open() is the variant that awaits it.
// The couple id has to be read before the token is moved into make().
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

QCoro::Task<std::shared_ptr<SyncClient>> SyncClient::open(QUrl serverURL, QString tokenText,
                                                          std::optional<QString> deviceId,
                                                          QNetworkAccessManager *session)
{
    CoupleToken token(tokenText);
    // The manager may be destroyed while the outbox is loading. The guard then yields null instead
    // of a dangling pointer, and snapshot() reports the missing session.
    QPointer<QNetworkAccessManager> guardedSession(session);
    auto opening = DurableOutbox::open(defaultOutboxDirectory(token.coupleId()));
    auto outbox = co_await opening;
    co_return make(serverURL, std::move(token), std::move(deviceId), guardedSession.data(),
                   std::make_shared<QtWebSocketTransport>(), std::move(outbox), Configuration::standard(),
                   sharedSystemSleeper());
}

// One directory per couple keeps the batches of different couples apart. With a base of /data, an
// app folder named app and the couple id ab-12, the result is /data/app/outbox/ab-12.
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
    // Without a device id the header is left out altogether, not sent empty.
    if (m_deviceId)
        request.setRawHeader(deviceIdHeader, m_deviceId->toUtf8());
    return request;
}

HttpRequest SyncClient::snapshotRequest() const
{
    HttpRequest request =
        HttpRequest::withBearer("GET", m_endpoints.snapshot(), m_token.authorizationHeaderValue());
    request.timeoutMs = requestTimeoutMs;
    return request;
}

// ---- lifecycle -----------------------------------------------------------------

void SyncClient::setState(ConnectionState state)
{
    // An unchanged state is not announced. connect() and the first pass of runLoop both set
    // connecting, and receivers hear of it once.
    if (m_state == state)
        return;
    m_state = std::move(state);
    // A copy: a receiver may change the state again before the others run.
    const ConnectionState announced = m_state;
    emit connectionStateChanged(announced);
}

void SyncClient::connect()
{
    // The handle stays set until disconnect() clears it, so repeated calls do not start a second
    // loop.
    if (m_runTask)
        return;
    // Say the number is 4: this call makes it 5, a disconnect() 6 and the next connect() 7. A loop
    // still holding 5 that wakes late sees the mismatch and leaves the newer loop's state alone.
    const quint64 generation = ++m_generation;
    // A task that has not begun does not hold the client. Once locked, the shared pointer lasts as
    // long as runLoop does, so a running client has to be ended with disconnect() or shutdown();
    // dropping the outside references is not enough.
    std::weak_ptr<SyncClient> weak = weak_from_this();
    m_runTask = spawn([weak, generation](CancellationToken token) -> QCoro::Task<> {
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->runLoop(token, generation);
    });
    // Last, so a receiver that calls disconnect() stops this very task.
    setState(ConnectionState::connecting());
}

void SyncClient::disconnect()
{
    // Raised before anything is cancelled or closed, so a loop woken by either already finds
    // itself out of date and neither reconnects nor announces a state.
    ++m_generation;
    m_runTask.cancel();
    m_runTask = {};
    m_heartbeatTask.cancel();
    m_heartbeatTask = {};
    // The member is emptied before the close, so code that runs during it finds no connection to
    // send on. The state comes last: a receiver that calls connect() in response meets a cleared
    // client.
    if (auto connection = std::exchange(m_connection, nullptr))
        connection->close();
    setState(ConnectionState::stopped());
}

// disconnect() alone leaves the message stream open for a later connect(); this ends the stream
// for its readers too.
void SyncClient::shutdown()
{
    disconnect();
    m_messages.finish();
}

// ---- the connection loop ---------------------------------------------------------

QCoro::Task<> SyncClient::runLoop(CancellationToken token, quint64 generation)
{
    // An outdated loop stays silent, because disconnect() has already announced the stop and a
    // newer loop may have moved on. A rejected state is kept, so that the reason for stopping
    // stays visible.
    auto stop = [this, generation] {
        if (isCurrent(generation) && !m_state.is<ConnectionState::Rejected>())
            setState(ConnectionState::stopped());
    };
    // Each pass is one attempt: open, receive until something fails, clean up, wait.
    for (;;) {
        if (token.isCancelled() || !isCurrent(generation))
            co_return stop();

        setState(ConnectionState::connecting());
        if (token.isCancelled() || !isCurrent(generation))
            co_return stop(); // a receiver of the change disconnected
        const QUrl url = m_endpoints.webSocket();
        const QString host = url.host(QUrl::FullyEncoded);
        qCInfo(lcSync).noquote() << QStringLiteral("connecting attempt %1 to %2")
                                        .arg(m_backoff.attempt + 1)
                                        .arg(host.isEmpty() ? QStringLiteral("?") : host);

        std::shared_ptr<WebSocketConnection> connection;
        TaskHandle<> heartbeat;
        // Kept until after the try block, so that a failure, a cancellation and a normal return
        // share one cleanup before the failure is judged.
        std::exception_ptr failure;
        try {
            auto opening = m_transport->connect(socketRequest());
            connection = co_await opening;
            // The silence is counted from the opening.
            auto hearing = std::make_shared<Hearing>(Hearing{m_clock->now()});
            if (isCurrent(generation) && !token.isCancelled()) {
                // Set before the state is announced, so a receiver that sends in response finds
                // the socket.
                m_connection = connection;
                // The transport may return before the handshake is over, so this state means that
                // a socket exists. A refused handshake then shows as a failure below.
                setState(ConnectionState::connected());
            }
            // Checked again: a receiver of the change may have disconnected.
            if (isCurrent(generation) && !token.isCancelled()) {
                qCInfo(lcSync).noquote() << QStringLiteral("socket open");
                // Started ahead of the resending, so silence is already being watched while stored
                // batches go out.
                heartbeat = startHeartbeat(connection, hearing);
                if (m_configuration.retransmitOnConnect)
                    co_await retransmitPending(connection);
            }
            co_await receiveLoop(connection, token, generation, hearing);
        } catch (const CancellationError &) {
            // disconnect() while waiting: cleaned up below.
        } catch (...) {
            failure = std::current_exception();
        }

        bool rejected = false;
        // A failure seen by an outdated loop is the expected result of disconnect() closing its
        // socket, and is neither logged nor judged.
        if (failure && isCurrent(generation)) {
            try {
                std::rethrow_exception(failure);
            } catch (const QuilletCoreError &error) {
                // Unauthorized is the one case that ends the retrying. A bad server response, for
                // example, is logged and then waits for the next attempt like a closed connection.
                if (error.is<QuilletCoreError::TransportClosed>()) {
                    qCInfo(lcSync).noquote() << QStringLiteral("connection closed; reconnecting");
                } else if (error.is<QuilletCoreError::Unauthorized>()) {
                    rejected = true;
                } else {
                    qCCritical(lcSync).noquote()
                        << QStringLiteral("connection ended: %1").arg(failureSentence(failure));
                }
            } catch (...) {
                qCCritical(lcSync).noquote()
                    << QStringLiteral("connection ended: %1").arg(failureSentence(failure));
            }
        }

        // This attempt's heartbeat and socket go, whatever a newer loop holds.
        heartbeat.cancel();
        if (connection)
            connection->close();
        // The members are cleared if they still hold this attempt's handle and socket. The local
        // copies were cancelled and closed above in either case.
        if (isCurrent(generation)) {
            if (m_heartbeatTask == heartbeat)
                m_heartbeatTask = {};
            if (m_connection == connection)
                m_connection = nullptr;
        }

        if (rejected) {
            qCCritical(lcSync).noquote() << QStringLiteral("the room refused this token; not reconnecting");
            // The message goes in first: a receiver of the state change may end
            // the stream.
            m_messages.yield(ServerMessage{ServerMessage::Error{
                ServerErrorCode::unauthorized(), QStringLiteral("this computer's token was replaced")}});
            setState(ConnectionState::rejected());
            // The run task stays, so connect() does nothing until disconnect().
            co_return;
        }

        if (token.isCancelled() || !isCurrent(generation))
            co_return stop();
        // Taken before the attempt number is read, so the announced state carries the count as it
        // stands after this call.
        const double delay = m_backoff.nextDelay();
        setState(ConnectionState::waiting(m_backoff.attempt, delay));
        bool slept = true;
        try {
            // Any exception from the sleep, cancellation included, ends the loop. Carrying on
            // would mean reconnecting without a pause.
            co_await m_sleeper->sleep(delay, token);
        } catch (...) {
            slept = false;
        }
        if (!slept)
            co_return stop();
    }
}

// Returns when cancelled and throws when a receive fails, which is how runLoop learns that the
// socket ended. A frame is fully read before the next is asked for, so a large one sent to a
// worker cannot be overtaken by a small one behind it.
QCoro::Task<> SyncClient::receiveLoop(std::shared_ptr<WebSocketConnection> connection,
                                      CancellationToken token, quint64 generation,
                                      std::shared_ptr<Hearing> hearing)
{
    bool first = true;
    QElapsedTimer busy;
    busy.start();
    for (;;) {
        if (token.isCancelled())
            co_return;
        // Receives that are answered from a buffer may complete without giving control back to the
        // event loop. The check passes above 20 ms: with frames that take 3 ms each, the loop
        // gives way after the seventh, at 21 ms.
        if (busy.hasExpired(busySliceMs)) {
            co_await nextEventLoopTurn();
            // The client may have been disconnected during that turn.
            if (token.isCancelled())
                co_return;
            busy.restart();
        }
        auto receiving = connection->receive(token);
        const WebSocketFrame frame = co_await receiving;
        // Noted before the frame is looked at, so even one that does not read counts as a sign of
        // life. The heartbeat task shares this object and measures silence from it.
        hearing->lastFrameAt = m_clock->now();
        // Resetting on the opening instead would let a room that accepts sockets and drops them at
        // once be retried at the shortest delay for good. An outdated loop must not reset the
        // backoff a newer one is using.
        if (first && isCurrent(generation)) {
            // Any frame, a heartbeat answer too, shows the room is reachable.
            m_backoff.reset();
        }
        first = false;

        // Heartbeat traffic stops here, after it has counted as a sign of life; readers of the
        // messages do not see it.
        const auto text = frame.textValue();
        if (text && (*text == heartbeatAck || *text == heartbeatFrame))
            continue;
        auto reading = readFrameAside(frame.payload());
        ReadFrame read = co_await reading;
        if (!read.message)
            continue; // a frame that does not read is dropped
        logDropped("welcome", read.dropped);
        std::optional<ServerMessage> message = std::move(read.message);
        // An ack is not acted on here: the batch stays on its way until the
        // reader of the messages has handled everything before the ack
        // (markAcked), a welcome that did not have the batch yet included.
        qCDebug(lcSync).noquote() << QStringLiteral("received %1").arg(message->type());
        m_messages.yield(std::move(*message));
    }
}

// Sends one batch at a time in the outbox's order and stops at the first failure. If the second of
// three fails, the third is not tried. Nothing is removed here, so a batch may go out more than
// once, under the same batchId. The failure is not passed on; a broken socket shows in the receive
// loop.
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

// Batch and socket are taken by value to outlive the suspension. The batch id and the ops go to
// the room; createdAt stays local. A failed send throws, and both callers turn that into leaving
// the batch for later.
QCoro::Task<> SyncClient::transmit(OutboxBatch batch, std::shared_ptr<WebSocketConnection> connection)
{
    const QByteArray bytes = Wire::encode(ClientMessage::ops(batch.batchId, batch.ops));
    auto sending = connection->send(WebSocketFrame::text(QString::fromUtf8(bytes)));
    co_await sending;
}

TaskHandle<> SyncClient::startHeartbeat(std::shared_ptr<WebSocketConnection> connection,
                                        std::shared_ptr<Hearing> hearing)
{
    // The previous heartbeat ends first, so the member tracks a single one.
    m_heartbeatTask.cancel();
    m_heartbeatTask = {};
    const double interval = m_configuration.heartbeatInterval;
    // Written this way round so that NaN is turned away along with zero and negative intervals.
    // Without a heartbeat there is no silence check either.
    if (!(interval > 0))
        return {};
    const double silenceLimit = m_configuration.silenceLimit();
    // Holds the sleeper, the clock and the socket, not the client.
    m_heartbeatTask = spawn([sleeper = m_sleeper, clock = m_clock, interval, silenceLimit, connection,
                             hearing](CancellationToken token) -> QCoro::Task<> {
        // With an interval of 30 s, a limit of 70 s and no frame after the opening at 0, the task
        // wakes at 30 and 60 to send, then at 70 to close the socket.
        Date nextBeat = clock->now().addingSeconds(interval);
        for (;;) {
            if (token.isCancelled())
                co_return;
            // Take an interval of 30 s, the next beat at 1030 and a clock that falls from 1010 to
            // 500. The wait would be 530 s; the two corrections below move the last frame to 500
            // and the beat to 530.
            Date now = clock->now();
            // A clock set back must not make a socket look silent for longer,
            // nor hold the next heartbeat back.
            if (hearing->lastFrameAt > now)
                hearing->lastFrameAt = now;
            if (nextBeat.secondsSince(now) > interval)
                nextBeat = now.addingSeconds(interval);
            const Date silentAt = hearing->lastFrameAt.addingSeconds(silenceLimit);
            const Date wakeAt = std::min(nextBeat, silentAt);
            // A slow send can leave the deadline in the past, hence the floor at zero.
            auto sleeping = sleeper->sleep(std::max(0.0, wakeAt.secondsSince(now)), token);
            co_await sleeping;
            if (token.isCancelled())
                co_return;
            now = clock->now();
            // Within a millisecond: a deadline reached by adding seconds may
            // land an ulp short of the sum it was computed from.
            constexpr double slack = 0.001;
            // The last frame is read again after the sleep. If one arrived meanwhile, this wake
            // finds no silence and the next pass computes a later deadline.
            if (now.secondsSince(hearing->lastFrameAt) >= silenceLimit - slack) {
                qCWarning(lcSync).noquote()
                    << QStringLiteral("nothing from the room for %1 s; reconnecting").arg(silenceLimit);
                connection->close(); // the receive loop ends and the loop reconnects
                co_return;
            }
            // A wake meant for the silence deadline does not send an early beat. The next one is
            // counted from the end of the send, so a slow socket does not bring a burst of overdue
            // heartbeats.
            if (now.secondsSince(nextBeat) >= -slack) {
                auto sending = connection->send(WebSocketFrame::text(heartbeatFrame));
                co_await sending;
                nextBeat = clock->now().addingSeconds(interval);
            }
        }
    });
    return m_heartbeatTask;
}

// ---- sending ---------------------------------------------------------------------

QCoro::Task<SendOutcome> SyncClient::send(std::vector<Op> ops, QUuid batchId)
{
    // Stamped at whole milliseconds so the batch equals itself after a reload.
    const Date createdAt = Wire::truncatedToMilliseconds(m_clock->now());
    // On its way (waitingBatches) from this call on.
    auto appending = m_outbox->append(std::move(ops), batchId, createdAt);
    // send() is not a coroutine itself: the append is started within the call, and its task is
    // handed on. The shared pointer keeps the client alive while the rest is suspended, even if
    // the caller lets go of it.
    return transmitStored(shared_from_this(), std::move(appending));
}

QCoro::Task<SendOutcome> SyncClient::transmitStored(std::shared_ptr<SyncClient> self,
                                                    QCoro::Task<OutboxBatch> appending)
{
    // A failed append is thrown to the caller and not reported as queued, since nothing would be
    // stored for a later connection.
    OutboxBatch stored = co_await appending;
    // Read after the append, because the socket may have come or gone meanwhile. The local copy
    // keeps it alive if disconnect() runs during the send.
    auto connection = self->m_connection;
    if (!connection)
        co_return SendOutcome::queued(std::move(stored));
    bool sent = true;
    try {
        auto transmitting = self->transmit(stored, connection);
        co_await transmitting;
    } catch (...) {
        sent = false; // waits in the outbox
    }
    co_return sent ? SendOutcome::transmitted(std::move(stored)) : SendOutcome::queued(std::move(stored));
}

// Presence bypasses the outbox: without a socket it is dropped, and a failure to encode or send is
// not reported to the caller.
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

// Repeats the stored batches on the current socket without reconnecting, whatever
// retransmitOnConnect says. With no connection it does nothing.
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

// Answers without awaiting, so a batch can be seen here while its append is still running.
std::vector<OutboxBatch> SyncClient::waitingBatches() const
{
    return m_outbox->onTheirWay();
}

// Meant to be called by the reader of the messages once it reaches the ack, as the receive loop
// does not remove batches itself.
QCoro::Task<> SyncClient::markAcked(QUuid batchId)
{
    auto self = shared_from_this();
    try {
        auto acking = m_outbox->markAcked(batchId);
        co_await acking;
    } catch (const std::exception &) {
        // The file stays; the batch is resent and acked again later.
    }
}

bool SyncClient::isWaiting(const QUuid &batchId) const
{
    return m_outbox->contains(batchId);
}

void SyncClient::keepAcknowledgement(const QUuid &batchId)
{
    m_outbox->keepAcknowledgement(batchId);
}

bool SyncClient::wasAcknowledged(const QUuid &batchId) const
{
    return m_outbox->wasAcked(batchId);
}

// Uses a plain HTTP request, so it needs no open socket and leaves the connection state and the
// message stream alone. Failures are thrown to the caller, with no retry.
QCoro::Task<Board> SyncClient::snapshot(CancellationToken token)
{
    auto self = shared_from_this();
    if (!m_session)
        throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("No network session."));
    auto fetching = sendHttpRequest(*m_session, snapshotRequest(), token);
    const HttpAnswer answer = co_await fetching;
    if (!answer.isSuccess())
        throw QuilletCoreError::badServerResponse(*answer.status);
    // The body is decoded after the status check, so an error page is not mistaken for a damaged
    // board.
    auto reading = readBoardAside(answer.body);
    BoardLogic::CappedBoard capped = co_await reading;
    logDropped("snapshot", capped.dropped);
    co_return std::move(capped.board);
}

// Equal configurations must hash equally, so a field added here has to take part in the equality
// comparison as well.
size_t qHash(const SyncClient::Configuration &configuration, size_t seed)
{
    size_t hash = ValueHash::ofDouble(configuration.heartbeatInterval, seed);
    hash = ValueHash::combine(hash, qHash(configuration.backoff));
    // The global qualifier is needed because the qHash overloads in this namespace hide the one
    // for bool.
    return ValueHash::combine(hash, ::qHash(configuration.retransmitOnConnect));
}

} // namespace quillet
