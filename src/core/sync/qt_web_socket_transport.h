#pragma once

#include "web_socket_transport.h"

namespace quillet {

// Opens room sockets with QWebSocket. Like the platform's own socket tasks it
// does not wait for the opening handshake: a refused or failed handshake shows
// as a failure of the first receive or send.
class QtWebSocketTransport final : public WebSocketTransport {
public:
    QCoro::Task<std::shared_ptr<WebSocketConnection>> connect(QNetworkRequest request) override;
};

} // namespace quillet
