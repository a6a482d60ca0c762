#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebSocketServer>

#include "loopback_http_server.h"

#include <functional>
#include <optional>
#include <random>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace quillet::test {

// The board's server on loopback, speaking what the client sees of it: the
// couple's room socket and its HTTP endpoints on one port. Sockets are checked
// for the Authorization bearer token (and, when asked, the "x-plm-device"
// header) before the upgrade; an open socket gets "welcome", its "ops" batches
// an "ack" and are relayed once per batch id to the pair's other sockets (never
// back to the sender), "presence" is relayed the same way, and "hb" is answered
// with "hb-ack". The couple's board follows the batches it receives, so the
// snapshot endpoint answers the board they leave.
// Tests steer it through hooks: refuse tokens (401, 403 or a
// close with 1008), drop sockets, delay or skip acks, go down and come back on
// the same port, and read every frame and request it saw. Its HTTP side is a
// LoopbackHttpServer: tests add the server's other endpoints there (http()).
class LoopbackRoom : public QObject {
    Q_OBJECT
public:
    enum class Refusal { none, status401, status403, close1008 };
    enum class AckMode { immediate, delayed, skipped };
    // Where a random drop cuts an incoming batch: before the room reads it,
    // after relaying it but before the ack, or after the ack.
    enum class DropPoint { beforeHandling, beforeAck, afterAck };

    using Request = LoopbackHttpServer::Request;
    struct Frame {
        bool fromClient = false; // false: sent by the room
        QString slot;            // the device's slot
        QString deviceId;        // its "x-plm-device", if it sent one
        QString text;
    };

    explicit LoopbackRoom(QObject *parent = nullptr);
    ~LoopbackRoom() override;

    // Listens on `port` (0: any free port; after stop(), the port it had).
    bool start(quint16 port = 0);
    // Goes down: stops listening and cuts every socket.
    void stop();
    bool isListening() const { return m_http.isListening(); }
    quint16 port() const { return m_port; }
    // The server base URL the client is given ("http://127.0.0.1:<port>").
    QUrl serverUrl() const;

    // Accepts a device token text "pl1.<couple>.<slot>.<secret>".
    void addDevice(const QString &token);
    // Stops accepting a token (a computer taken off its board); its open
    // sockets run on until they drop.
    void removeDevice(const QString &token) { m_devices.remove(token); }
    // The seats the room reports as paired for a couple (both until set);
    // a change is sent to the couple's open sockets as a "roster".
    void setPaired(const QString &coupleId, const QStringList &seats);
    // The couple's names by seat ("a", "b"), as the pairing endpoints keep
    // them; sent in every welcome and roster, and a roster goes out when they change.
    void setNames(const QString &coupleId, const QJsonObject &names);
    // Whether welcomes and rosters carry the names (off unless a test asks).
    void setSendsNames(bool on) { m_sendsNames = on; }
    // Answers HTTP requests the room itself has no endpoint for: the first
    // handler that answers wins (the pairing endpoints hook in here).
    using EndpointHandler = std::function<std::optional<LoopbackHttpServer::Response>(const Request &)>;
    // `first`: ahead of those added before (one endpoint of a catch-all).
    void addEndpoints(EndpointHandler handler, bool first = false)
    {
        m_endpoints.insert(first ? m_endpoints.begin() : m_endpoints.end(), std::move(handler));
    }
    void refuseToken(const QString &token, Refusal refusal);
    void setRequireDeviceHeader(bool require) { m_requireDeviceHeader = require; }
    // A status other than 0 answers every upgrade with it, as a failing
    // server or proxy does.
    void setUpgradeStatus(int status) { m_upgradeStatus = status; }

    void setAckMode(AckMode mode, int delayMs = 0);
    // While on, the welcome a socket is due when it opens (the board as it
    // was then) reaches it only together with the room's next ack to it, in
    // one piece, as a congested network delivers them.
    void setWelcomesLate(bool late) { m_welcomesLate = late; }
    // While held, what the room relays waits; letting go sends it all at
    // once, in order, as a burst a stalled network delivers.
    void setRelaysHeld(bool held);
    // A silent room accepts sockets and reads what they send, but writes nothing
    // to them (no welcome, no "hb-ack", no ack): a half-open connection.
    void setSilent(bool silent) { m_silent = silent; }
    // Drops the sender's socket at a random point of each incoming batch with
    // this probability; reproducible from `seed`.
    void setRandomDrops(double probability, quint32 seed);

    void setBoard(const QString &coupleId, const QJsonObject &board);
    // The couple's board as the batches it received left it (empty when none came).
    QJsonObject board(const QString &coupleId) const { return m_boards.value(coupleId); }
    // A status other than 200 makes the snapshot endpoint answer with it.
    void setSnapshotStatus(int status) { m_snapshotStatus = status; }
    void setSnapshotBody(std::optional<QByteArray> body) { m_snapshotBody = std::move(body); }
    // Holds every snapshot answer back for this many milliseconds.
    void setSnapshotDelay(int ms) { m_snapshotDelayMs = ms; }

    // Cuts every open socket without a close frame, as a network drop does.
    void dropAll();
    // Closes every open socket of `token` with `code`.
    void closeDevice(const QString &token, int code);
    // Sends a raw text frame to every open socket of `token`.
    void sendTo(const QString &token, const QString &text);
    void sendBinaryTo(const QString &token, const QByteArray &bytes);

    int openSocketCount() const;
    int acceptedSocketCount() const { return m_acceptedCount; }
    // Every HTTP request, upgrades included, in arrival order.
    const QList<Request> &requests() const { return m_http.requests(); }
    // The HTTP side, for endpoints beyond the room socket and the snapshot.
    LoopbackHttpServer &http() { return m_http; }
    const std::vector<Frame> &frames() const { return m_frames; }
    // Frames of one kind ("ops", "ack", "presence", "hb", …) in one direction.
    std::vector<Frame> framesOfType(const QString &type, bool fromClient) const;
    // Batch ids acknowledged so far, in order (a batch acked twice is listed twice).
    const QStringList &ackedBatchIds() const { return m_acked; }

signals:
    void socketOpened();
    void frameRecorded();

private:
    struct Device {
        QString token;
        QString coupleId;
        QString slot;
        Refusal refusal = Refusal::none;
    };
    struct Peer {
        Device device;
        QString deviceId;
        QPointer<QWebSocket> socket;
        std::optional<QJsonObject> lateWelcome; // setWelcomesLate
    };

    std::optional<LoopbackHttpServer::Response> onUpgrade(QTcpSocket *socket, const Request &request);
    LoopbackHttpServer::Response onHttpRequest(const Request &request) const;
    void onSocketOpened();
    void onText(Peer *peer, const QString &text);
    void handleOps(Peer *peer, const QJsonObject &message, const QString &text);
    void handlePresence(Peer *peer, const QJsonObject &message);
    void applyToBoard(const QString &coupleId, const QJsonArray &opsJson);
    void send(Peer *peer, const QString &text);
    void sendJson(Peer *peer, const QJsonObject &message);
    void relay(Peer *from, const QJsonObject &message);
    const Device *authorise(const Request &request, const QString &coupleId) const;
    std::vector<QPointer<QWebSocket>> socketsOf(const std::function<bool(const Peer &)> &filter) const;
    std::optional<DropPoint> drawDrop();
    void drop(Peer *peer);

    QJsonArray pairedOf(const QString &coupleId) const;
    QJsonArray onlineOf(const QString &coupleId) const;

    LoopbackHttpServer m_http;
    QWebSocketServer m_webSockets;
    std::vector<EndpointHandler> m_endpoints;
    QHash<QString, QStringList> m_paired; // per couple; both seats when absent
    QHash<QString, QJsonObject> m_names;  // per couple; none when absent
    bool m_sendsNames = false;
    // A roster frame of the couple (online, paired, names when known).
    QJsonObject rosterOf(const QString &coupleId) const;
    quint16 m_port = 0;
    QHash<QString, Device> m_devices;
    // Upgrades handed to the WebSocket server, by client port, until it opens them.
    QHash<quint16, Peer> m_pendingUpgrades;
    std::vector<std::unique_ptr<Peer>> m_peers;
    QHash<QString, QJsonObject> m_boards;
    QHash<QString, QSet<QString>> m_relayed; // per couple
    bool m_requireDeviceHeader = false;
    bool m_silent = false;
    bool m_welcomesLate = false;
    int m_upgradeStatus = 0;
    AckMode m_ackMode = AckMode::immediate;
    bool m_relaysHeld = false;
    std::vector<std::pair<Peer *, QJsonObject>> m_heldRelays;
    int m_ackDelayMs = 0;
    double m_dropProbability = 0;
    std::mt19937 m_random;
    int m_snapshotStatus = 200;
    std::optional<QByteArray> m_snapshotBody;
    int m_snapshotDelayMs = 0;
    int m_acceptedCount = 0;
    std::vector<Frame> m_frames;
    QStringList m_acked;
};

} // namespace quillet::test
