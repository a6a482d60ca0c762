/*
 * Gives each new socket the transport's one size limit, wrapping an immediate open in a coroutine.
 */
#include "qt_web_socket_transport.h"

#include "qt_web_socket_connection.h"

namespace quillet {

QCoro::Task<std::shared_ptr<WebSocketConnection>> QtWebSocketTransport::connect(QNetworkRequest request)
{
    co_return QtWebSocketConnection::open(request, m_maxMessageSize);
}

} // namespace quillet
