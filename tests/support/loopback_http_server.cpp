#include "loopback_http_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace quillet::test {

namespace {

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
    for (auto it = m_connections.keyBegin(); it != m_connections.keyEnd(); ++it)
        (*it)->disconnect(this);
}

bool LoopbackHttpServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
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
    m_routes.insert(method + ' ' + path.toUtf8(), std::move(handler));
}

void LoopbackHttpServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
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
    for (const auto &socket : m_held)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++count;
    return count;
}

void LoopbackHttpServer::onNewConnection()
{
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
    it->buffer += socket->readAll();
    if (auto request = takeRequest(it->buffer)) {
        m_requests.append(*request);
        emit requestReceived(*request);
        answer(socket, *request);
    }
}

std::optional<LoopbackHttpServer::Request> LoopbackHttpServer::takeRequest(QByteArray &buffer) const
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    if (lines.isEmpty())
        return std::nullopt;

    Request request;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return std::nullopt;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < length)
        return std::nullopt;
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);

    const QUrl target(QString::fromUtf8(request.target));
    request.path = target.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(target);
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
    m_held.append(socket);
    if (response.delayMs > 0) {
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
    socket->disconnectFromHost();
}

} // namespace quillet::test
