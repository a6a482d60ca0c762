#pragma once

#include "connection_state.h"
#include "core/model/activity.h"
#include "core/model/board.h"
#include "core/outbox/durable_outbox.h"
#include "core/outbox/reconnect_backoff.h"
#include "core/protocol/couple_endpoints.h"
#include "core/protocol/couple_token.h"
#include "core/protocol/here.h"
#include "core/protocol/now_playing.h"
#include "core/protocol/server_message.h"
#include "core/support/async_stream.h"
#include "core/support/clock.h"
#include "core/support/http_request.h"
#include "core/support/sleeping.h"
#include "core/support/task_handle.h"
#include "send_outcome.h"
#include "web_socket_transport.h"

#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quillet {

// This computer's link to the couple's room, for one device token. It keeps a
// socket open (heartbeats; reconnects with a capped back-off; gives up for good
// when the room refuses the token), sends every batch through the durable
// outbox so none is lost while the room is out of reach, resends what is
// unacknowledged after every connect (a batch goes only once the reader of its
// messages has acted on the room's ack: markAcked), sends presence, fetches the board
// snapshot, and hands every room message to the application on one stream.
//
// Lives on the event loop's thread; its work runs there as coroutines, one
// step at a time. Own it through a shared_ptr (see make/create): the run task
// holds it while the loop runs. Views follow connectionStateChanged rather than
// polling connectionState().
//
// Its connect()/disconnect() hide QObject's static ones inside the class; call
// those qualified (QObject::connect).
class SyncClient : public QObject, public std::enable_shared_from_this<SyncClient> {
    Q_OBJECT
public:
    static inline const QString heartbeatFrame = QStringLiteral("hb");
    static inline const QString heartbeatAck = QStringLiteral("hb-ack");
    static inline const QByteArray deviceIdHeader = QByteArrayLiteral("x-plm-device");
    static constexpr int requestTimeoutMs = 60 * 1000;

    struct Configuration {
        double heartbeatInterval; // seconds; 0 or less sends none
        ReconnectBackoff backoff;
        bool retransmitOnConnect;

        Configuration(double heartbeatInterval, ReconnectBackoff backoff, bool retransmitOnConnect)
            : heartbeatInterval(heartbeatInterval), backoff(backoff), retransmitOnConnect(retransmitOnConnect)
        {
        }
        // Heartbeat every 30 s, back-off 1 s doubling to 60 s, resend on connect.
        static Configuration standard() { return Configuration(30, ReconnectBackoff(1, 2, 60), true); }

        // How long an open socket may stay silent before it counts as dropped:
        // two heartbeat intervals and half of one as margin (75 s for 30 s), as
        // the room answers every heartbeat. Nothing (0) without heartbeats.
        double silenceLimit() const { return heartbeatInterval > 0 ? heartbeatInterval * 2.5 : 0; }

        friend bool operator==(const Configuration &, const Configuration &) = default;
    };

    SyncClient(QUrl serverURL, CoupleToken token, std::optional<QString> deviceId,
               QNetworkAccessManager *session, std::shared_ptr<WebSocketTransport> transport,
               std::shared_ptr<DurableOutbox> outbox, Configuration configuration,
               std::shared_ptr<Sleeping> sleeper, std::shared_ptr<Clock> clock = nullptr);
    ~SyncClient() override;
    SyncClient(const SyncClient &) = delete;
    SyncClient &operator=(const SyncClient &) = delete;

    template <typename... Args> static std::shared_ptr<SyncClient> make(Args &&...args)
    {
        return std::make_shared<SyncClient>(std::forward<Args>(args)...);
    }
    // What the application uses: parses the token text, opens the couple's
    // outbox in defaultOutboxDirectory on a worker thread (the event loop never
    // waits on the disk), QWebSocket transport, system sleeper, standard
    // configuration. Throws QuilletCoreError (invalid token) or OutboxFileError.
    static QCoro::Task<std::shared_ptr<SyncClient>>
    open(QUrl serverURL, QString tokenText, std::optional<QString> deviceId, QNetworkAccessManager *session);
    // The same, opening the outbox on the calling thread: for tests and tools.
    static std::shared_ptr<SyncClient> create(const QUrl &serverURL, const QString &tokenText,
                                              std::optional<QString> deviceId,
                                              QNetworkAccessManager *session);
    // <data folder>/<app folder>/outbox/<couple id>; the data folder is the
    // temporary folder when the platform reports none.
    static QString defaultOutboxDirectory(const QString &coupleId);

    const CoupleToken &token() const { return m_token; }
    const CoupleEndpoints &endpoints() const { return m_endpoints; }
    const std::optional<QString> &deviceId() const { return m_deviceId; }
    const Configuration &configuration() const { return m_configuration; }
    // The room's messages; ends after shutdown(). One consumer.
    AsyncStream<ServerMessage> messages() const { return m_messages; }

    ConnectionState connectionState() const { return m_state; }
    bool isConnected() const { return m_state.isConnected(); }
    // The back-off's attempt counter (for display and tests).
    qint64 backoffAttempt() const { return m_backoff.attempt; }

    // Starts the connection loop unless a run task exists (also one that has
    // ended by itself, as after a refusal).
    void connect();
    // Stops the loop and the heartbeat and closes the socket; state `stopped`.
    // The back-off keeps its count.
    void disconnect();
    // disconnect(), then ends the message stream.
    void shutdown();

    // Stores the batch in the outbox, then writes it to the open socket, if
    // any. Throws only when the outbox cannot store it. The batch is among
    // waitingBatches() from this call on.
    QCoro::Task<SendOutcome> send(std::vector<Op> ops, QUuid batchId);
    // On an open socket only; never fails, never queued or repeated.
    QCoro::Task<> sendPresence(std::optional<NowPlaying> nowPlaying, std::optional<Here> here,
                               Activity activity);
    // Resends the outbox on the open socket, if any.
    QCoro::Task<> resendPending();
    QCoro::Task<std::vector<OutboxBatch>> pending();
    QCoro::Task<qsizetype> pendingCount();
    // Every batch on its way to the room, in sending order: from send() until
    // the room's ack of it has been acted on (markAcked), whether sent in
    // this process or kept in the outbox from before. Those still being
    // written come last.
    std::vector<OutboxBatch> waitingBatches() const;
    // The reader of messages() has acted on the room's ack of this batch and
    // on every message the room sent before it: the outbox lets the batch go.
    // Until then it stays among waitingBatches(), so a welcome read before
    // the ack, from a room that did not have the batch yet, is laid over
    // with it. A failure of the outbox is ignored (the batch is sent again
    // and acknowledged again later).
    QCoro::Task<> markAcked(QUuid batchId);
    // Whether the outbox keeps a batch of this id.
    bool isWaiting(const QUuid &batchId) const;
    // The room's acknowledgement of this batch is to be kept on disk (it has
    // a copy elsewhere that a crash could leave behind).
    void keepAcknowledgement(const QUuid &batchId);
    // Whether the room acknowledged a batch of this id whose acknowledgement
    // was kept (the outbox remembers, across restarts).
    bool wasAcknowledged(const QUuid &batchId) const;
    // The board over HTTP. Throws TransportError (no answer, or one over
    // HttpRequest::defaultMaxBodySize), QuilletCoreError (badServerResponse) for
    // a status outside 200–299 (a redirect to another origin too), or
    // WireDecodingError.
    QCoro::Task<Board> snapshot(CancellationToken token = {});

    QNetworkRequest socketRequest() const;
    // Carries the token: sent through sendHttpRequest, which keeps it from
    // following a redirect to another origin.
    HttpRequest snapshotRequest() const;

signals:
    // Every change of connectionState(), with the new state; an equal store is
    // silent. A receiver may call disconnect() or shutdown() from it.
    void connectionStateChanged(const quillet::ConnectionState &state);

private:
    // The one place the state changes.
    void setState(ConnectionState state);

    QCoro::Task<> runLoop(CancellationToken token, quint64 generation);
    // When the current socket last gave a sign of life, shared by its receive
    // loop (which notes every frame) and its heartbeat (which watches).
    struct Hearing {
        Date lastFrameAt;
    };

    QCoro::Task<> receiveLoop(std::shared_ptr<WebSocketConnection> connection, CancellationToken token,
                              quint64 generation, std::shared_ptr<Hearing> hearing);
    QCoro::Task<> retransmitPending(std::shared_ptr<WebSocketConnection> connection);
    QCoro::Task<> transmit(OutboxBatch batch, std::shared_ptr<WebSocketConnection> connection);
    // send()'s work once the outbox was asked to store the batch.
    static QCoro::Task<SendOutcome> transmitStored(std::shared_ptr<SyncClient> self,
                                                   QCoro::Task<OutboxBatch> appending);
    // Sends heartbeats on the socket and closes it once it has been silent for
    // the configuration's silenceLimit(), so a half-open socket (after a sleep
    // or a network change) is replaced instead of showing `connected`.
    TaskHandle<> startHeartbeat(std::shared_ptr<WebSocketConnection> connection,
                                std::shared_ptr<Hearing> hearing);

    // Whether the loop of `generation` is still the client's current one; an
    // ending loop must not touch what a newer one opened.
    bool isCurrent(quint64 generation) const { return m_generation == generation; }

    QUrl m_serverURL;
    CoupleToken m_token;
    CoupleEndpoints m_endpoints;
    std::optional<QString> m_deviceId;
    QPointer<QNetworkAccessManager> m_session;
    std::shared_ptr<WebSocketTransport> m_transport;
    std::shared_ptr<DurableOutbox> m_outbox;
    Configuration m_configuration;
    std::shared_ptr<Sleeping> m_sleeper;
    std::shared_ptr<Clock> m_clock;
    AsyncStream<ServerMessage> m_messages;

    std::shared_ptr<WebSocketConnection> m_connection;
    TaskHandle<> m_runTask;
    TaskHandle<> m_heartbeatTask;
    ReconnectBackoff m_backoff;
    ConnectionState m_state = ConnectionState::idle();
    quint64 m_generation = 0;
};

size_t qHash(const SyncClient::Configuration &configuration, size_t seed = 0);

} // namespace quillet
