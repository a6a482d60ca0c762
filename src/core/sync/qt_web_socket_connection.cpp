#include "qt_web_socket_connection.h"

#include "core/protocol/quillet_core_error.h"
#include "core/support/wakeup.h"
#include "web_socket_error.h"

#include <QRegularExpression>
#include <QWebSocket>

namespace quillet {

namespace {

constexpr int policyViolation = 1008;
// What QWebSocket closes with when a message is over its limit (and what a
// peer closes with when ours was).
constexpr int messageTooBig = 1009;

} // namespace

QtWebSocketConnection::QtWebSocketConnection(qint64 maxMessageSize) : m_maxMessageSize(maxMessageSize) {}

QtWebSocketConnection::~QtWebSocketConnection()
{
    if (m_socket) {
        m_socket->disconnect();
        if (!m_ended)
            m_socket->abort();
        m_socket->deleteLater();
    }
}

std::shared_ptr<QtWebSocketConnection> QtWebSocketConnection::open(const QNetworkRequest &request,
                                                                   qint64 maxMessageSize)
{
    std::shared_ptr<QtWebSocketConnection> connection(new QtWebSocketConnection(maxMessageSize));
    connection->start(request);
    return connection;
}

void QtWebSocketConnection::start(const QNetworkRequest &request)
{
    m_socket = new QWebSocket;
    // QWebSocket checks a frame's announced length before reading it, and the
    // running total of a fragmented message, and closes with 1009 past either.
    m_socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(m_maxMessageSize));
    m_socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(m_maxMessageSize));
    // The socket's signals reach us only while we live: the destructor cuts them.
    QObject::connect(m_socket, &QWebSocket::connected, m_socket, [this] {
        m_opened = true;
        m_openTimer.stop();
        wakeWaiters();
    });
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, m_socket, [this](const QString &text) {
        m_incoming.push_back(WebSocketFrame::text(text));
        wakeWaiters();
    });
    QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, m_socket, [this](const QByteArray &bytes) {
        m_incoming.push_back(WebSocketFrame::data(bytes));
        wakeWaiters();
    });
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_socket,
                     [this](QAbstractSocket::SocketError code) {
                         recordError(code, m_socket->errorString());
                         // Before the upgrade an error is the end: Qt may not
                         // follow it with `disconnected`.
                         if (!m_opened)
                             end();
                     });
    QObject::connect(m_socket, &QWebSocket::disconnected, m_socket, [this] {
        if (!m_closedLocally && !m_peerCloseCode && m_opened)
            m_peerCloseCode = static_cast<int>(m_socket->closeCode());
        end();
    });

    // QWebSocket has no opening time-out of its own; the request's is honoured here.
    const auto timeout = request.transferTimeout();
    if (timeout > 0) {
        m_openTimer.setSingleShot(true);
        QObject::connect(&m_openTimer, &QTimer::timeout, m_socket, [this] {
            if (m_opened || m_ended)
                return;
            recordError(QAbstractSocket::SocketTimeoutError,
                        QStringLiteral("The opening handshake timed out."));
            end();
            m_socket->abort();
        });
        m_openTimer.start(timeout);
    }
    m_socket->open(request);
}

void QtWebSocketConnection::recordError(QAbstractSocket::SocketError code, const QString &text)
{
    // The first error names the cause; later ones are its echoes.
    if (m_error)
        return;
    m_error = code;
    m_errorText = text;
}

void QtWebSocketConnection::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_openTimer.stop();
    wakeWaiters();
}

void QtWebSocketConnection::wakeWaiters()
{
    for (auto &waiter : std::exchange(m_waiters, {}))
        waiter->fire();
}

std::optional<int> QtWebSocketConnection::handshakeStatus(const QString &errorText)
{
    static const QRegularExpression pattern(QStringLiteral("Unhandled http status code: (\\d{3})\\b"));
    const auto match = pattern.match(errorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

void QtWebSocketConnection::throwReceiveFailure() const
{
    if (m_peerCloseCode == policyViolation)
        throw QuilletCoreError::unauthorized();
    // Not a plain close: nothing of that size is legal, so the client reports
    // it and backs off instead of reconnecting at once into the same message.
    if (m_peerCloseCode == messageTooBig)
        throw WebSocketError(
            QAbstractSocket::DatagramTooLargeError,
            QStringLiteral("A message over %1 bytes was refused; the connection was dropped.")
                .arg(m_maxMessageSize));
    if (m_opened)
        throw QuilletCoreError::transportClosed();
    if (const auto status = handshakeStatus(m_errorText)) {
        if (*status == 401 || *status == 403)
            throw QuilletCoreError::unauthorized();
        throw QuilletCoreError::badServerResponse(*status);
    }
    throwSendFailure();
}

void QtWebSocketConnection::throwSendFailure() const
{
    if (m_error)
        throw WebSocketError(*m_error, m_errorText);
    if (m_closedLocally)
        throw WebSocketError(QAbstractSocket::OperationError, QStringLiteral("The socket was closed."));
    throw WebSocketError(QAbstractSocket::RemoteHostClosedError, QStringLiteral("The connection closed."));
}

QCoro::Task<> QtWebSocketConnection::send(WebSocketFrame frame)
{
    auto self = shared_from_this();
    // Like the platform's socket tasks, a send made while the socket is still
    // opening waits for the upgrade.
    while (!m_opened && !m_ended) {
        auto wakeup = detail::Wakeup::create();
        m_waiters.push_back(wakeup);
        co_await wakeup->wait();
    }
    if (m_ended || m_socket->state() != QAbstractSocket::ConnectedState)
        throwSendFailure();
    if (frame.isText())
        m_socket->sendTextMessage(std::get<QString>(frame.content));
    else
        m_socket->sendBinaryMessage(std::get<QByteArray>(frame.content));
}

QCoro::Task<WebSocketFrame> QtWebSocketConnection::receive(CancellationToken token)
{
    auto self = shared_from_this();
    for (;;) {
        token.throwIfCancelled();
        if (!m_incoming.empty()) {
            WebSocketFrame frame = std::move(m_incoming.front());
            m_incoming.pop_front();
            co_return frame;
        }
        if (m_ended)
            throwReceiveFailure();
        auto wakeup = detail::Wakeup::create();
        m_waiters.push_back(wakeup);
        auto registration = token.onCancel([wakeup] { wakeup->fire(); });
        co_await wakeup->wait();
    }
}

void QtWebSocketConnection::close()
{
    if (m_ended)
        return;
    m_closedLocally = true;
    if (m_opened) {
        m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    } else {
        recordError(QAbstractSocket::OperationError,
                    QStringLiteral("The socket was closed before it opened."));
        m_socket->abort();
    }
    end();
}

} // namespace quillet
