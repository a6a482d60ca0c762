#pragma once

#include "web_socket_connection.h"

#include <QAbstractSocket>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace quillet {

namespace detail {
class Wakeup;
}

// One room socket over QWebSocket, living on the thread that made it (the
// event loop's). Frames are buffered as they arrive, so a receive that starts
// late loses nothing.
//
// A failed receive is translated for the reconnect decisions:
//  - the room closed an open socket with 1008 (policy violation): unauthorized;
//  - a message over the size limit ended it (1009): a WebSocketError;
//  - any other end of a socket that had opened: transportClosed;
//  - an opening handshake answered 401 or 403: unauthorized;
//  - one answered with another status: badServerResponse(status);
//  - anything else (never reached, timed out, a status we cannot read):
//    the platform's WebSocketError, which the client retries.
// Qt 6.4 reports a refused handshake's status only inside its error text; the
// tests pin that text against a real refusing server.
class QtWebSocketConnection final : public WebSocketConnection,
                                    public std::enable_shared_from_this<QtWebSocketConnection> {
public:
    // Starts opening at once; a failure shows on the first receive or send. A
    // message (or frame) from the room over `maxMessageSize` bytes is refused
    // before it is buffered, and ends the socket.
    static std::shared_ptr<QtWebSocketConnection> open(const QNetworkRequest &request, qint64 maxMessageSize);
    ~QtWebSocketConnection() override;

    QCoro::Task<> send(WebSocketFrame frame) override;
    QCoro::Task<WebSocketFrame> receive(CancellationToken token = {}) override;
    // Closes with 1001 (going away), or aborts a socket still opening.
    void close() override;
    // Frames from the room that wait for a receive.
    std::size_t incomingCount() const { return m_incoming.size(); }

    // The HTTP status inside Qt's error text for a refused opening handshake.
    static std::optional<int> handshakeStatus(const QString &errorText);

private:
    explicit QtWebSocketConnection(qint64 maxMessageSize);
    void start(const QNetworkRequest &request);
    void recordError(QAbstractSocket::SocketError code, const QString &text);
    void end();
    void wakeWaiters();
    [[noreturn]] void throwReceiveFailure() const;
    [[noreturn]] void throwSendFailure() const;

    QWebSocket *m_socket = nullptr; // owned; deleted later, never inside its own signal
    QTimer m_openTimer;
    qint64 m_maxMessageSize;
    bool m_opened = false;
    bool m_ended = false;
    bool m_closedLocally = false;
    std::optional<int> m_peerCloseCode;
    std::optional<QAbstractSocket::SocketError> m_error;
    QString m_errorText;
    std::deque<WebSocketFrame> m_incoming;
    std::vector<std::shared_ptr<detail::Wakeup>> m_waiters;
};

} // namespace quillet
