/*
 * Runs the WebSocket client over loopback against small in-process servers and checks how each way
 * a connection can end reaches a waiting receive. A typical test opens a connection with
 * openConnection, waits for frames with receiveOn and compares the string that outcomeOf makes of
 * the result. A failed opening does not make connect throw: a refusal, a timeout or an unreachable
 * host comes out of the first receive. The servers live on the test's own thread, so the event
 * loop has to turn, through runTask or runUntil, before a test can look at what a server has seen.
 */
#include "core/protocol/quillet_core_error.h"
#include "core/sync/qt_web_socket_connection.h"
#include "core/sync/qt_web_socket_transport.h"
#include "core/sync/web_socket_error.h"

#include "support/event_loop.h"
#include "support/task_runner.h"

#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::runTask;
using quillet::test::runUntil;

namespace {

// How a receive ended, in a form the tables below can compare.
QString outcomeOf(const TaskHandle<WebSocketFrame> &handle)
{
    // A pending handle gets its own string, so a receive that never ended shows up as a plain
    // mismatch in the comparison.
    if (!handle.isFinished())
        return QStringLiteral("still waiting");
    try {
        const auto frame = handle.resultNow();
        // Text and binary frames read alike here as long as the bytes are valid UTF-8; a test that
        // cares about the kind has to compare the frames themselves.
        return QStringLiteral("frame ") + frame.textValue().value_or(QStringLiteral("<bytes>"));
    } catch (const QuilletCoreError &error) {
        if (error.is<QuilletCoreError::Unauthorized>())
            return QStringLiteral("unauthorized");
        if (error.is<QuilletCoreError::TransportClosed>())
            return QStringLiteral("transportClosed");
        // The status becomes part of the string, so a 404 reported as a 500 fails the comparison.
        if (const auto *bad = std::get_if<QuilletCoreError::BadServerResponse>(&error.value()))
            return QStringLiteral("badServerResponse %1").arg(bad->status);
        return QStringLiteral("core ") + error.errorDescription();
    } catch (const WebSocketError &error) {
        // Tests build the expected string from the QAbstractSocket enumerator in the same way, as
        // its integer value.
        return QStringLiteral("platform ") + QString::number(int(error.code()));
    } catch (const std::exception &error) {
        // Handlers are tried in order, so this broad one has to stay last or it could swallow the
        // specific errors above.
        return QStringLiteral("other ") + QString::fromUtf8(error.what());
    }
    return {};
}

// A server that answers every upgrade request with a fixed HTTP status, as a
// room behind a proxy does when it refuses a token.
class RefusingServer {
public:
    explicit RefusingServer(int status) : m_status(status)
    {
        // With no port given the system picks a free one, so url() is only meaningful after this
        // call.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            auto *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // TCP may deliver the request in pieces, so the bytes pile up until the blank line
                // that ends the headers; answering on the first piece could leave m_request
                // incomplete for the header check.
                m_request += socket->readAll();
                if (!m_request.contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 " + QByteArray::number(m_status) +
                              " Refused\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                // Closes only after the pending bytes are written, so the client still gets the
                // whole answer; an abort here could discard it.
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/couples/c/ws").arg(m_server.serverPort()));
    }
    const QByteArray &request() const { return m_request; }

private:
    int m_status;
    QTcpServer m_server;
    QByteArray m_request;
};

// A real WebSocket server that keeps the sockets it accepts.
class OpenServer {
public:
    OpenServer() : m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            auto *socket = m_server.nextPendingConnection();
            m_sockets.push_back(socket);
            QObject::connect(socket, &QWebSocket::textMessageReceived,
                             [this](const QString &text) { m_received.push_back(text); });
            // Both kinds go into one list in order of arrival, which lets a test check order
            // across kinds but loses which kind each message was.
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &bytes) {
                m_received.push_back(QString::fromUtf8(bytes));
            });
            // The close code is read once the socket has disconnected, when the code sent by the
            // peer is known.
            QObject::connect(socket, &QWebSocket::disconnected,
                             [this, socket] { m_closeCodes.push_back(int(socket->closeCode())); });
        });
    }
    // Runs before the members are destroyed: the sockets leave their parent server first and are
    // not deleted twice, and the lists their handlers write to still exist.
    ~OpenServer() { qDeleteAll(m_sockets); }
    QUrl url() const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/couples/c/ws").arg(m_server.serverPort()));
    }
    // The newest accepted socket, or null until an upgrade has completed, so callers wait for it
    // with runUntil before using it.
    QWebSocket *socket() const { return m_sockets.empty() ? nullptr : m_sockets.back(); }

    QWebSocketServer m_server;
    std::vector<QWebSocket *> m_sockets;
    QStringList m_received;
    std::vector<int> m_closeCodes;
};

// The timeout bounds the opening. Its default of a minute keeps it out of the way of tests that
// are about something else.
QNetworkRequest requestFor(const QUrl &url, int timeoutMs = 60000)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer pl1.c.a.secret");
    request.setTransferTimeout(timeoutMs);
    return request;
}

// The transport is destroyed on return while the connection lives on, so a connection must not
// need the transport that made it.
std::shared_ptr<WebSocketConnection> openConnection(const QUrl &url, int timeoutMs = 60000)
{
    QtWebSocketTransport transport;
    auto opened = runTask([&](CancellationToken) { return transport.connect(requestFor(url, timeoutMs)); });
    return opened.resultNow();
}

// The callable holds its own shared pointer to the connection, so the caller's copy is not what
// keeps it alive during the receive.
TaskHandle<WebSocketFrame> receiveOn(const std::shared_ptr<WebSocketConnection> &connection,
                                     int timeoutMs = test::failureBoundMs)
{
    return runTask([connection](CancellationToken token) { return connection->receive(token); }, timeoutMs);
}

} // namespace

TEST(WebSocketFrame, TextValueAndPayload)
{
    // U+00E9 takes two bytes in UTF-8, C3 A9, so the payload is the encoded form and not one byte
    // per character.
    EXPECT_EQ(WebSocketFrame::text(QStringLiteral("\u00e9")).payload(), QByteArray("\xc3\xa9"));
    EXPECT_EQ(WebSocketFrame::data(QByteArray("\xc3\xa9")).textValue(), QStringLiteral("\u00e9"));
    // FF can never occur in UTF-8, so there is no text value at all instead of one with
    // replacement characters.
    EXPECT_EQ(WebSocketFrame::data(QByteArray("\xff\xfe")).textValue(), std::nullopt);
    // The bytes are the same, but the kind counts in equality.
    EXPECT_NE(WebSocketFrame::text(QStringLiteral("hb")), WebSocketFrame::data("hb"));
    EXPECT_EQ(qHash(WebSocketFrame::text(QStringLiteral("hb"))),
              qHash(WebSocketFrame::text(QStringLiteral("hb"))));
}

// Qt 6.4 tells a refused handshake's status only in its error text. These run
// against a real refusing server, so a Qt that words it differently fails here
// (and the client then retries instead of giving up).
TEST(QtWebSocketConnection, RefusedHandshakeIsToldByItsStatus)
{
    // 401 and 403 fold into one outcome, the others keep their number. Even 200 is a failure,
    // because an upgrade is accepted with 101 only.
    const std::pair<int, QString> cases[] = {
        {401, QStringLiteral("unauthorized")},          {403, QStringLiteral("unauthorized")},
        {500, QStringLiteral("badServerResponse 500")}, {404, QStringLiteral("badServerResponse 404")},
        {200, QStringLiteral("badServerResponse 200")},
    };
    for (const auto &[status, expected] : cases) {
        RefusingServer server(status);
        auto connection = openConnection(server.url());
        EXPECT_EQ(outcomeOf(receiveOn(connection)), expected) << status;
        // The server answers only after reading the full headers, so once the receive has ended
        // the request is there to inspect.
        EXPECT_TRUE(server.request().contains("Authorization: Bearer pl1.c.a.secret")) << status;
    }
}

TEST(QtWebSocketConnection, UnrecognisedErrorTextIsNoStatus)
{
    EXPECT_EQ(QtWebSocketConnection::handshakeStatus(QStringLiteral(
                  "QWebSocketPrivate::processHandshake: Unhandled http status code: 403 (Forbidden).")),
              403);
    // A 403 inside unfamiliar wording is not enough: the number counts only when the text around
    // it is recognised.
    EXPECT_EQ(QtWebSocketConnection::handshakeStatus(QStringLiteral("Statuscode 403 nicht behandelt")),
              std::nullopt);
    EXPECT_EQ(QtWebSocketConnection::handshakeStatus(QString()), std::nullopt);
}

TEST(QtWebSocketConnection, UnreachableHostFailsWithThePlatformError)
{
    quint16 port = 0;
    {
        // Borrows a free port and releases it at the end of the block, so the connection below
        // meets a port where nothing listens.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    auto connection = openConnection(QUrl(QStringLiteral("ws://127.0.0.1:%1/x").arg(port)));
    EXPECT_EQ(outcomeOf(receiveOn(connection)),
              QStringLiteral("platform ") + QString::number(int(QAbstractSocket::ConnectionRefusedError)));
}

TEST(QtWebSocketConnection, SilentServerTimesOutTheOpening)
{
    QTcpServer silent; // accepts, reads and never answers
    silent.listen(QHostAddress::LocalHost);
    // The TCP connection succeeds and only the HTTP answer is missing, so it is the 200 ms limit
    // that ends the opening. It has to stay well under the time receiveOn allows.
    auto connection =
        openConnection(QUrl(QStringLiteral("ws://127.0.0.1:%1/x").arg(silent.serverPort())), 200);
    EXPECT_EQ(outcomeOf(receiveOn(connection)),
              QStringLiteral("platform ") + QString::number(int(QAbstractSocket::SocketTimeoutError)));
}

TEST(QtWebSocketConnection, EndsOfAnOpenSocketAreTranslated)
{
    // Of these endings only close code 1008 reads as unauthorized; a normal close and a drop
    // without a close frame are both a closed transport.
    struct Case {
        const char *name;
        std::function<void(QWebSocket *)> end;
        QString expected;
    } cases[] = {
        {"close 1008", [](QWebSocket *s) { s->close(QWebSocketProtocol::CloseCodePolicyViolated); },
         QStringLiteral("unauthorized")},
        {"close 1000", [](QWebSocket *s) { s->close(QWebSocketProtocol::CloseCodeNormal); },
         QStringLiteral("transportClosed")},
        {"close 1011", [](QWebSocket *s) { s->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection); },
         QStringLiteral("transportClosed")},
        {"drop", [](QWebSocket *s) { s->abort(); }, QStringLiteral("transportClosed")},
    };
    for (const auto &c : cases) {
        OpenServer server;
        auto connection = openConnection(server.url());
        // The client may hold its connection before the server has accepted the upgrade, and
        // socket() is null until then.
        ASSERT_TRUE(runUntil([&] { return server.socket() != nullptr; })) << c.name;
        server.socket()->sendTextMessage(QStringLiteral("welcome"));
        // Receiving a frame first proves the socket was open, so the next outcome comes from its
        // end and not from a failed opening.
        EXPECT_EQ(outcomeOf(receiveOn(connection)), QStringLiteral("frame welcome")) << c.name;
        c.end(server.socket());
        EXPECT_EQ(outcomeOf(receiveOn(connection)), c.expected) << c.name;
    }
}

TEST(QtWebSocketConnection, SendsBothKindsReceivesBuffersAndClosesGoingAway)
{
    OpenServer server;
    auto connection = openConnection(server.url());
    // A send made while still opening waits for the upgrade.
    auto sent =
        runTask([connection](CancellationToken) { return connection->send(WebSocketFrame::text("hb")); });
    EXPECT_NO_THROW(sent.resultNow());
    runTask([connection](CancellationToken) { return connection->send(WebSocketFrame::data("{\"a\":1}")); });
    ASSERT_TRUE(runUntil([&] { return server.m_received.size() == 2; }));
    EXPECT_EQ(server.m_received, (QStringList{"hb", "{\"a\":1}"}));

    server.socket()->sendTextMessage(QStringLiteral("one"));
    server.socket()->sendBinaryMessage(QByteArray("two"));
    // Both arrive before anyone receives.
    const auto *qtConnection = dynamic_cast<const QtWebSocketConnection *>(connection.get());
    // The buffer count is reached through the concrete class, so the cast has to succeed before
    // the wait below.
    ASSERT_NE(qtConnection, nullptr);
    ASSERT_TRUE(runUntil([&] { return qtConnection->incomingCount() == 2; }));
    EXPECT_EQ(outcomeOf(receiveOn(connection)), QStringLiteral("frame one"));
    auto second = receiveOn(connection);
    // The frame was already buffered, so this receive completes without further traffic.
    ASSERT_TRUE(second.isFinished());
    // Compares whole frames because outcomeOf would print the same string for a text frame.
    EXPECT_EQ(second.resultNow(), WebSocketFrame::data("two"));

    // Closing while a receive waits ends that receive as a closed transport.
    bool receiving = false;
    // Unlike the runTask calls above, spawn leaves the receive pending, which the close below
    // needs. Both buffered frames are gone by now, so it has nothing to return.
    auto waiting = spawn([connection, &receiving](CancellationToken token) {
        receiving = true; // the receive below runs up to its wait at once
        return connection->receive(token);
    });
    ASSERT_TRUE(runUntil([&] { return receiving; }));
    EXPECT_FALSE(waiting.isFinished());
    connection->close();
    ASSERT_TRUE(runUntil([&] { return waiting.isFinished(); }));
    EXPECT_EQ(outcomeOf(waiting), QStringLiteral("transportClosed"));
    ASSERT_TRUE(runUntil([&] { return !server.m_closeCodes.empty(); }));
    // 1001 is the protocol's code for going away, as seen by the server.
    EXPECT_EQ(server.m_closeCodes.front(), 1001);

    // A send after the close fails with the platform error type, whereas the pending receive ended
    // with a core error.
    auto late =
        runTask([connection](CancellationToken) { return connection->send(WebSocketFrame::text("x")); });
    EXPECT_THROW(late.resultNow(), WebSocketError);
}

TEST(QtWebSocketConnection, CancelledReceiveStopsWaiting)
{
    OpenServer server;
    auto connection = openConnection(server.url());
    bool receiving = false;
    auto waiting = spawn([connection, &receiving](CancellationToken token) {
        receiving = true; // the receive below runs up to its wait at once
        return connection->receive(token);
    });
    ASSERT_TRUE(runUntil([&] { return receiving; }));
    EXPECT_FALSE(waiting.isFinished());
    // The connection stays open, so only the token can end this wait, and it ends as a
    // cancellation and not as a transport error.
    waiting.cancel();
    ASSERT_TRUE(runUntil([&] { return waiting.isFinished(); }));
    EXPECT_THROW(waiting.resultNow(), CancellationError);
}

TEST(QtWebSocketConnection, AMessageOverTheLimitEndsTheSocketUnbuffered)
{
    // Each case sends 1025 bytes, one over the limit of 1024 set below; the letters are ASCII, so
    // characters and bytes count the same.
    struct Case {
        const char *name;
        std::function<void(QWebSocket *)> send;
    } cases[] = {
        {"one text frame", [](QWebSocket *s) { s->sendTextMessage(QString(1025, u'x')); }},
        {"one binary frame", [](QWebSocket *s) { s->sendBinaryMessage(QByteArray(1025, 'x')); }},
        {"fragments",
         [](QWebSocket *s) {
             // Splits the 1025 bytes into ten frames of 100 and one of 25. Each is far below the
             // limit, so the case passes only if the size of the whole message is counted.
             s->setOutgoingFrameSize(100);
             s->sendBinaryMessage(QByteArray(1025, 'x'));
         }},
    };
    for (const auto &c : cases) {
        OpenServer server;
        // Built by hand because openConnection uses the default limit.
        QtWebSocketTransport transport(1024);
        auto connection = runTask([&](CancellationToken) {
                              return transport.connect(requestFor(server.url()));
                          }).resultNow();
        ASSERT_TRUE(runUntil([&] { return server.socket() != nullptr; })) << c.name;
        server.socket()->sendTextMessage(QString(1024, u'a')); // at the limit: fine
        EXPECT_EQ(outcomeOf(receiveOn(connection)), QStringLiteral("frame ") + QString(1024, u'a')) << c.name;
        c.send(server.socket());
        // The oversized message must surface as an error and not as a frame, whether it came whole
        // or in fragments.
        EXPECT_EQ(outcomeOf(receiveOn(connection)),
                  QStringLiteral("platform %1").arg(int(QAbstractSocket::DatagramTooLargeError)))
            << c.name;
    }
}
