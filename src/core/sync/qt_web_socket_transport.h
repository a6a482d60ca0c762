#pragma once

#include "web_socket_transport.h"

namespace quillet {

// Opens room sockets with QWebSocket. Like the platform's own socket tasks it
// does not wait for the opening handshake: a refused or failed handshake shows
// as a failure of the first receive or send.
class QtWebSocketTransport final : public WebSocketTransport {
public:
    // Far above the largest legal room message (a welcome with 60 items at
    // their byte limit is about 2 MB), far below what would hurt to buffer.
    static constexpr qint64 defaultMaxMessageSize = 16 * 1024 * 1024;

    explicit QtWebSocketTransport(qint64 maxMessageSize = defaultMaxMessageSize)
        : m_maxMessageSize(maxMessageSize)
    {
    }

    QCoro::Task<std::shared_ptr<WebSocketConnection>> connect(QNetworkRequest request) override;

private:
    qint64 m_maxMessageSize;
};

} // namespace quillet
