/*
 * Serves HTTP from the event loop with one buffer per connection. Arriving bytes are first offered
 * as a WebSocket upgrade, by peeking only; otherwise they are buffered until takeRequest can cut
 * out a whole request. That request is recorded and announced before answer() picks its handler,
 * and write() sends the response and closes the connection. A delayed response leaves its socket
 * in m_held until then.
 */
#include "loopback_http_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace quillet::test {

namespace {

// A request head larger than this is refused rather than buffered.
constexpr qsizetype maximumHeadBytes = 16 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The accepted sockets are children of m_server, which is destroyed after m_connections.
    // Cutting their signals here keeps a late disconnected from reaching a map that is already
    // gone.
    for (auto it = m_connections.keyBegin(); it != m_connections.keyEnd(); ++it)
        (*it)->disconnect(this);
}

bool LoopbackHttpServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void LoopbackHttpServer::close()
{
    m_server.close();
}

QUrl LoopbackHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    QUrl result = url();
    result.setPath(path);
    return result;
}

void LoopbackHttpServer::setRoute(const QByteArray &method, const QString &path, Response response)
{
    setRoute(method, path, [response](const Request &) { return response; });
}

void LoopbackHttpServer::setRoute(const QByteArray &method, const QString &path, Handler handler)
{
    // The key looks like "GET /a" and holds the decoded path, since answer() looks routes up by
    // the decoded request path.
    m_routes.insert(method + ' ' + path.toUtf8(), std::move(handler));
}

void LoopbackHttpServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

void LoopbackHttpServer::setUpgradeHandler(UpgradeHandler handler)
{
    m_upgradeHandler = std::move(handler);
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests(const QString &path) const
{
    QList<Request> result;
    for (const auto &request : m_requests)
        if (request.path == path)
            result.append(request);
    return result;
}

int LoopbackHttpServer::pendingCount() const
{
    int count = 0;
    // Entries are never taken out of m_held, so the count passes over sockets that were deleted
    // (null here) or are no longer connected.
    for (const auto &socket : m_held)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++count;
    return count;
}

void LoopbackHttpServer::onNewConnection()
{
    // One newConnection signal may stand for several waiting clients, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Offered only while nothing has been read: once bytes sit in the buffer, the socket can't be
    // handed over intact.
    if (it->buffer.isEmpty() && m_upgradeHandler && offerUpgrade(socket))
        return;
    it->buffer += socket->readAll();
    if (auto request = takeRequest(it->buffer)) {
        m_requests.append(*request);
        emit requestReceived(*request);
        answer(socket, *request);
    } else if (it->buffer.indexOf("\r\n\r\n") < 0 && it->buffer.size() > maximumHeadBytes) {
        write(socket, Response::withStatus(431));
    }
}

// Looks at the head without reading it, so that an upgrade can be handed over
// with its bytes intact. Returns whether the socket is dealt with.
bool LoopbackHttpServer::offerUpgrade(QTcpSocket *socket)
{
    // The four extra bytes leave room for the blank line, so a head of exactly 16384 bytes is
    // still found complete.
    const QByteArray peeked = socket->peek(maximumHeadBytes + 4);
    const qsizetype headEnd = peeked.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return peeked.size() <= maximumHeadBytes; // wait for the rest of the head
    std::optional<Request> request = parseHead(peeked.left(headEnd));
    if (!request || request->header("upgrade").toLower() != "websocket")
        return false;
    m_requests.append(*request);
    emit requestReceived(*request);
    // Let go first: taking the socket over re-announces its unread bytes.
    m_connections.remove(socket);
    socket->disconnect(this);
    if (std::optional<Response> refusal = m_upgradeHandler(socket, *request)) {
        socket->read(headEnd + 4);
        // The disconnect above also dropped the connection that deletes the socket, so a refused
        // one needs a new one.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        write(socket, *refusal);
    }
    return true;
}

std::optional<LoopbackHttpServer::Request> LoopbackHttpServer::parseHead(const QByteArray &head)
{
    // Splitting at the line feed and trimming removes the carriage return. "GET /a?x=1 HTTP/1.1"
    // gives target "/a?x=1", path "/a" and the query item x=1. A repeated header keeps its last
    // value.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return std::nullopt;
    Request request;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const QUrl target(QString::fromUtf8(request.target));
    request.path = target.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(target);
    return request;
}

std::optional<LoopbackHttpServer::Request> LoopbackHttpServer::takeRequest(QByteArray &buffer) const
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    std::optional<Request> request = parseHead(buffer.left(headerEnd));
    if (!request)
        return std::nullopt;
    const qsizetype length = request->headers.value("content-length", "0").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    // The buffer stays untouched until the body is complete: with Content-Length 5 and 3 body
    // bytes here, nothing is returned and the next readyRead tries again. A missing or unreadable
    // length counts as 0.
    if (buffer.size() - bodyStart < length)
        return std::nullopt;
    request->body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return request;
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const Request &request)
{
    Handler handler = m_routes.value(request.method + ' ' + request.path.toUtf8());
    if (!handler)
        handler = m_fallback;
    const Response response = handler ? handler(request) : Response::withStatus(404);
    if (response.delayMs == 0) {
        write(socket, response);
        return;
    }
    // Held for any delay other than 0. A negative one starts no timer, so nothing is ever written
    // to that socket.
    m_held.append(socket);
    if (response.delayMs > 0) {
        // The client may leave before the timer fires and its socket be deleted, which the guarded
        // pointer then shows as null.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(response.delayMs, this, [guarded, response] {
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                write(guarded, response);
        });
    }
}

void LoopbackHttpServer::write(QTcpSocket *socket, const Response &response)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    // Closes only after the bytes queued by write() have gone out, so the body isn't cut short.
    socket->disconnectFromHost();
}

} // namespace quillet::test
