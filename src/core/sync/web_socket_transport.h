#pragma once

#include "web_socket_connection.h"

#include <QCoro/QCoroTask>
#include <QNetworkRequest>

#include <memory>

namespace quillet {

// Opens sockets to the room. Behind an interface so that the connection loop
// can be driven without a network.
class WebSocketTransport {
public:
    virtual ~WebSocketTransport() = default;

    // Opens a socket for `request` (its URL, headers and transfer time-out).
    virtual QCoro::Task<std::shared_ptr<WebSocketConnection>> connect(QNetworkRequest request) = 0;
};

} // namespace quillet
