#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QTcpSocket;

namespace quillet::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests: it answers configured routes
// (method + path) with a status, headers and body, and records every request
// it received, headers included. Each answer closes its connection, so a test
// sees exactly one request per connection. Tests point the code under test at
// url() instead of a public service. A WebSocket upgrade can be handed, still
// unread, to an upgrade handler (the loopback room uses this to serve its
// socket and its HTTP endpoints on one port).
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;                          // decoded path, without the query
        QUrlQuery query;                       // the query items as sent
        QByteArray target;                     // the request target exactly as on the request line
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        QString queryValue(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        // Answer only after this many milliseconds of the event loop; a negative
        // value holds the request open until the client gives up or the server
        // is destroyed.
        int delayMs = 0;

        static Response json(const QByteArray &body, int code = 200)
        {
            Response response;
            response.status = code;
            response.body = body;
            return response;
        }
        static Response withStatus(int code, const QByteArray &body = {})
        {
            Response response;
            response.status = code;
            response.body = body;
            response.contentType = {};
            return response;
        }
        // A redirect (301, 302, 303, 307, 308) to `location`.
        static Response redirect(int code, const QUrl &location)
        {
            Response response = withStatus(code);
            response.headers.append({"Location", location.toEncoded()});
            return response;
        }
        static Response never()
        {
            Response response;
            response.delayMs = -1;
            return response;
        }
    };

    using Handler = std::function<Response(const Request &)>;
    // Called with a WebSocket upgrade request whose bytes are still unread on
    // `socket`. Returns nothing when it took the socket over (the server lets go
    // of it), or the response that refuses the upgrade.
    using UpgradeHandler = std::function<std::optional<Response>(QTcpSocket *socket, const Request &request)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Listens on `port` of 127.0.0.1 (0: a free one); false when it cannot be had.
    bool listen(quint16 port = 0);
    // Stops accepting connections; those already open run on.
    void close();
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // http://127.0.0.1:<port> with no trailing slash.
    QUrl url() const;
    QUrl url(const QString &path) const;

    // Answers `method` + `path` (path without query) with `response`; a later
    // route for the same pair replaces it.
    void setRoute(const QByteArray &method, const QString &path, Response response);
    // Answers `method` + `path` by calling `handler` with the request.
    void setRoute(const QByteArray &method, const QString &path, Handler handler);
    // Answers every request no route matches; without one they get 404.
    void setFallback(Handler handler);
    // Without one, an upgrade is answered like any other request.
    void setUpgradeHandler(UpgradeHandler handler);

    const QList<Request> &requests() const { return m_requests; }
    // The requests received for one path.
    QList<Request> requests(const QString &path) const;
    int requestCount() const { return static_cast<int>(m_requests.size()); }
    void clearRequests() { m_requests.clear(); }
    // Connections whose request is held (delayed or never answered).
    int pendingCount() const;

signals:
    void requestReceived(const quillet::test::LoopbackHttpServer::Request &request);

private:
    struct Connection {
        QByteArray buffer;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    bool offerUpgrade(QTcpSocket *socket);
    static std::optional<Request> parseHead(const QByteArray &head);
    std::optional<Request> takeRequest(QByteArray &buffer) const;
    void answer(QTcpSocket *socket, const Request &request);
    static void write(QTcpSocket *socket, const Response &response);

    QTcpServer m_server;
    QHash<QByteArray, Handler> m_routes; // key "METHOD path"
    Handler m_fallback;
    UpgradeHandler m_upgradeHandler;
    QList<Request> m_requests;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace quillet::test
