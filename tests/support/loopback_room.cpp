/*
 * Runs a small board server: HTTP requests and WebSocket upgrades arrive on one port, and each
 * accepted socket becomes a peer in m_peers. An upgrade is checked first, parked in
 * m_pendingUpgrades under its remote port and picked up again once QWebSocketServer reports the
 * connection. Text frames then go through onText(), which answers heartbeats, applies batches or
 * passes presence on, and relay() reaches the couple's other peers. Batches also change m_boards,
 * from which welcomes and snapshots are filled. The settings for refusals, delays, silence and
 * drops act at set points along this path.
 */
#include "loopback_room.h"

#include "core/logic/board_logic.h"
#include "core/model/board.h"
#include "core/model/op.h"
#include "core/model/wire_value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace quillet::test {

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject emptyBoard()
{
    return QJsonObject{{"v", 1}, {"background", "butter"}, {"updatedAt", 0}, {"items", QJsonArray()}};
}

} // namespace

LoopbackRoom::LoopbackRoom(QObject *parent)
    : QObject(parent), m_webSockets(QStringLiteral("loopback-room"), QWebSocketServer::NonSecureMode)
{
    // The HTTP server takes the connections; the WebSocket server only receives sockets that
    // onUpgrade() hands to it, so both protocols share the port.
    m_http.setUpgradeHandler(
        [this](QTcpSocket *socket, const Request &request) { return onUpgrade(socket, request); });
    m_http.setFallback([this](const Request &request) { return onHttpRequest(request); });
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, &LoopbackRoom::onSocketOpened);
}

LoopbackRoom::~LoopbackRoom()
{
    stop();
}

bool LoopbackRoom::start(quint16 port)
{
    // A room that is already listening keeps its port, even if another one is asked for.
    if (m_http.isListening())
        return true;
    // After a stop(), starting with port 0 takes the earlier port again, so serverUrl() stays the
    // same and clients can reconnect to it.
    if (port == 0)
        port = m_port;
    if (!m_http.listen(port))
        return false;
    m_port = m_http.port();
    return true;
}

void LoopbackRoom::stop()
{
    m_http.close();
    // Taken out first: aborting emits `disconnected`, which edits the list.
    auto peers = std::exchange(m_peers, {});
    for (auto &peer : peers) {
        if (peer->socket) {
            // Without this, abort() would run the disconnected handler, which works on m_peers and
            // sends rosters while the room is being shut down.
            peer->socket->disconnect(this);
            peer->socket->abort();
            peer->socket->deleteLater();
        }
    }
    m_pendingUpgrades.clear();
}

// Returns a list of guarded pointers instead of walking m_peers directly, because aborting or
// closing a socket can remove its peer from that list during the loop. A socket deleted meanwhile
// reads as null.
std::vector<QPointer<QWebSocket>>
LoopbackRoom::socketsOf(const std::function<bool(const Peer &)> &filter) const
{
    std::vector<QPointer<QWebSocket>> sockets;
    for (const auto &peer : m_peers) {
        if (peer->socket && filter(*peer))
            sockets.push_back(peer->socket);
    }
    return sockets;
}

QUrl LoopbackRoom::serverUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void LoopbackRoom::addDevice(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    Q_ASSERT(parts.size() == 4);
    // For "pl1.couple-1.a.secret2" the couple is "couple-1" and the slot "a". Adding a token again
    // resets its refusal to none.
    m_devices.insert(token, Device{token, parts.value(1), parts.value(2), Refusal::none});
}

void LoopbackRoom::setPaired(const QString &coupleId, const QStringList &seats)
{
    // A couple that was never set counts as having both seats paired, so setting exactly a and b
    // first sends nothing.
    if (m_paired.value(coupleId, QStringList{"a", "b"}) == seats)
        return;
    // Stored before the roster is built, since rosterOf() reads the seats from m_paired.
    m_paired.insert(coupleId, seats);
    const QJsonObject roster = rosterOf(coupleId);
    for (auto &peer : m_peers) {
        if (peer->socket && peer->device.coupleId == coupleId)
            sendJson(peer.get(), roster);
    }
}

void LoopbackRoom::setNames(const QString &coupleId, const QJsonObject &names)
{
    if (m_names.value(coupleId) == names)
        return;
    m_names.insert(coupleId, names);
    // The names are kept even while sending them is off, so they are there once it is turned on.
    if (!m_sendsNames)
        return;
    const QJsonObject roster = rosterOf(coupleId);
    for (auto &peer : m_peers) {
        if (peer->socket && peer->device.coupleId == coupleId)
            sendJson(peer.get(), roster);
    }
}

QJsonObject LoopbackRoom::rosterOf(const QString &coupleId) const
{
    QJsonObject roster{
        {"v", 1}, {"type", "roster"}, {"online", onlineOf(coupleId)}, {"paired", pairedOf(coupleId)}};
    if (m_sendsNames && !m_names.value(coupleId).isEmpty())
        roster.insert(QStringLiteral("names"), m_names.value(coupleId));
    return roster;
}

QJsonArray LoopbackRoom::pairedOf(const QString &coupleId) const
{
    return QJsonArray::fromStringList(m_paired.value(coupleId, QStringList{"a", "b"}));
}

QJsonArray LoopbackRoom::onlineOf(const QString &coupleId) const
{
    QJsonArray online;
    for (const auto &other : m_peers) {
        // A slot is listed once however many of its devices are connected: two computers on a and
        // one on b give two entries.
        if (other->socket && other->device.coupleId == coupleId && !online.contains(other->device.slot))
            online.append(other->device.slot);
    }
    return online;
}

void LoopbackRoom::refuseToken(const QString &token, Refusal refusal)
{
    // Unknown tokens are ignored. Peers hold their own copy of the device, so a refusal takes
    // effect at the next upgrade and leaves open sockets alone.
    if (m_devices.contains(token))
        m_devices[token].refusal = refusal;
}

void LoopbackRoom::setAckMode(AckMode mode, int delayMs)
{
    m_ackMode = mode;
    m_ackDelayMs = delayMs;
}

void LoopbackRoom::setRandomDrops(double probability, quint32 seed)
{
    m_dropProbability = probability;
    // Seeding here makes the drops repeatable: the same seed and the same order of batches give
    // the same cuts.
    m_random.seed(seed);
}

void LoopbackRoom::setBoard(const QString &coupleId, const QJsonObject &board)
{
    // Nothing is sent to connected peers; the board shows up in the next welcome or snapshot.
    m_boards.insert(coupleId, board);
}

void LoopbackRoom::dropAll()
{
    for (const auto &socket : socketsOf([](const Peer &) { return true; })) {
        if (socket)
            socket->abort();
    }
}

void LoopbackRoom::closeDevice(const QString &token, int code)
{
    for (const auto &socket : socketsOf([&](const Peer &peer) { return peer.device.token == token; })) {
        if (socket)
            socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
    }
}

void LoopbackRoom::sendTo(const QString &token, const QString &text)
{
    for (auto &peer : m_peers) {
        if (peer->socket && peer->device.token == token)
            send(peer.get(), text);
    }
}

void LoopbackRoom::sendBinaryTo(const QString &token, const QByteArray &bytes)
{
    for (auto &peer : m_peers) {
        if (peer->socket && peer->device.token == token) {
            // Frames are recorded as text, so bytes that are not valid UTF-8 do not appear
            // unchanged in the record. This path does not use send(), so silence does not hold it
            // back.
            m_frames.push_back(Frame{false, peer->device.slot, peer->deviceId, QString::fromUtf8(bytes)});
            peer->socket->sendBinaryMessage(bytes);
        }
    }
}

int LoopbackRoom::openSocketCount() const
{
    int count = 0;
    for (const auto &peer : m_peers)
        count += peer->socket && peer->socket->state() == QAbstractSocket::ConnectedState;
    return count;
}

std::vector<LoopbackRoom::Frame> LoopbackRoom::framesOfType(const QString &type, bool fromClient) const
{
    std::vector<Frame> result;
    for (const auto &frame : m_frames) {
        if (frame.fromClient != fromClient)
            continue;
        // Heartbeats are bare words, not JSON, so they serve as their own type. Any other frame
        // that does not parse has an empty type.
        const QString frameType =
            frame.text == QLatin1String("hb") || frame.text == QLatin1String("hb-ack")
                ? frame.text
                : QJsonDocument::fromJson(frame.text.toUtf8()).object().value("type").toString();
        if (frameType == type)
            result.push_back(frame);
    }
    return result;
}

// ---- HTTP and the upgrade ------------------------------------------------------

namespace {

// "/couples/<couple id>/<endpoint>" split into its couple id and endpoint.
std::optional<std::pair<QString, QString>> coupleEndpoint(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() != 3 || segments[0] != QLatin1String("couples"))
        return std::nullopt;
    return std::pair{segments[1], segments[2]};
}

} // namespace

std::optional<LoopbackHttpServer::Response> LoopbackRoom::onUpgrade(QTcpSocket *socket,
                                                                    const Request &request)
{
    using Response = LoopbackHttpServer::Response;
    const auto endpoint = coupleEndpoint(request.path);
    if (!endpoint || endpoint->second != QLatin1String("ws") || request.method != "GET")
        return Response::withStatus(404);
    // Comes before the token check, so a scripted status meets every upgrade of a ws path,
    // whatever its token.
    if (m_upgradeStatus != 0)
        return Response::withStatus(m_upgradeStatus);
    const Device *device = authorise(request, endpoint->first);
    // An unknown token, one of another couple and one set to be refused with 401 look the same to
    // the client.
    if (!device || device->refusal == Refusal::status401)
        return Response::withStatus(401);
    if (device->refusal == Refusal::status403)
        return Response::withStatus(403);
    const QByteArray deviceId = request.header("x-plm-device");
    if (m_requireDeviceHeader && deviceId.isEmpty())
        return Response::withStatus(400);
    // The QWebSocket that appears later is a different object from this socket, and the remote
    // port is what links the two. The entry has to exist before the handshake starts, or
    // onSocketOpened() would abort the connection.
    m_pendingUpgrades.insert(socket->peerPort(),
                             Peer{*device, QString::fromUtf8(deviceId), nullptr, std::nullopt});
    m_webSockets.handleConnection(socket);
    // No response means the socket now belongs to the WebSocket server and the HTTP side must not
    // write to it.
    return std::nullopt;
}

LoopbackHttpServer::Response LoopbackRoom::onHttpRequest(const Request &request) const
{
    using Response = LoopbackHttpServer::Response;
    // Added handlers come before the built-in snapshot, and the first one to give a response ends
    // the search.
    for (const auto &handler : m_endpoints) {
        if (auto response = handler(request))
            return *response;
    }
    const auto endpoint = coupleEndpoint(request.path);
    if (!endpoint || endpoint->second != QLatin1String("snapshot") || request.method != "GET")
        return Response::withStatus(404);
    // The token is checked before the scripted status, so a bad token gets 401 even while
    // snapshots are set to fail.
    if (!authorise(request, endpoint->first))
        return Response::withStatus(401);
    if (m_snapshotStatus != 200)
        return Response::withStatus(m_snapshotStatus);
    // A body set by the test replaces the stored board, and a couple without a board gets the
    // empty one. The delay below applies to this successful answer only.
    Response response = Response::json(m_snapshotBody.value_or(
        QJsonDocument(m_boards.value(endpoint->first, emptyBoard())).toJson(QJsonDocument::Compact)));
    response.delayMs = m_snapshotDelayMs;
    return response;
}

// Keeps the couple's board as the pair's batches leave it, so the snapshot
// endpoint answers what a client would see after them. Operations this version
// cannot read (a newer client's) are left out, as the clients do.
void LoopbackRoom::applyToBoard(const QString &coupleId, const QJsonArray &opsJson)
{
    std::vector<Op> ops;
    for (const QJsonValue &opJson : opsJson) {
        try {
            // Decoded one at a time, so an unreadable operation drops out alone: of three with a
            // bad second one, the first and third are still applied.
            ops.push_back(Op::fromJson(WireValue(opJson)));
        } catch (const WireDecodingError &) {
        }
    }
    try {
        const Board board = Board::fromJson(WireValue(m_boards.value(coupleId, emptyBoard())));
        m_boards.insert(coupleId, BoardLogic::apply(ops, board, Date::now()).board.toJson());
    } catch (const std::exception &) {
        // A board a test set by hand that does not decode stays as it was.
    }
}

const LoopbackRoom::Device *LoopbackRoom::authorise(const Request &request, const QString &coupleId) const
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return nullptr;
    // Skips the seven characters of "Bearer ". The couple must match as well, so a valid token
    // does not open another couple's path.
    const auto found = m_devices.constFind(QString::fromUtf8(authorization.mid(7)));
    if (found == m_devices.constEnd() || found->coupleId != coupleId)
        return nullptr;
    return &*found;
}

// ---- the room ------------------------------------------------------------------

void LoopbackRoom::onSocketOpened()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied.
    while (QWebSocket *socket = m_webSockets.nextPendingConnection()) {
        const auto pending = m_pendingUpgrades.constFind(socket->peerPort());
        if (pending == m_pendingUpgrades.constEnd()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto peer = std::make_unique<Peer>(*pending);
        // Removed as soon as it is copied, because the system can give the same remote port to a
        // later connection.
        m_pendingUpgrades.remove(socket->peerPort());
        peer->socket = socket;
        // The peer lives on the heap, so this pointer stays valid when m_peers grows or shifts; it
        // ends when the disconnected handler erases the peer.
        Peer *raw = peer.get();
        m_peers.push_back(std::move(peer));
        ++m_acceptedCount;
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, raw](const QString &text) { onText(raw, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, raw](const QByteArray &bytes) { onText(raw, QString::fromUtf8(bytes)); });
        connect(socket, &QWebSocket::disconnected, this, [this, raw] {
            if (raw->socket) {
                raw->socket->disconnect(this);
                raw->socket->deleteLater();
            }
            // Copied because the next line frees the peer. The roster is built after that, so it
            // no longer counts the socket that left, though the slot stays online if another of
            // its devices is connected.
            const QString coupleId = raw->device.coupleId;
            std::erase_if(m_peers, [raw](const auto &p) { return p.get() == raw; });
            // Those still in the room hear who is online now.
            const QJsonObject roster = rosterOf(coupleId);
            for (auto &peer : m_peers) {
                if (peer->socket && peer->device.coupleId == coupleId)
                    sendJson(peer.get(), roster);
            }
        });

        // The close comes after the handlers are connected, so the peer is still cleaned up on
        // disconnect. The client sees an accepted upgrade and then code 1008, without a welcome.
        if (raw->device.refusal == Refusal::close1008) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("token replaced"));
            continue;
        }
        // The newcomer is already in m_peers and therefore counts itself as online.
        const QJsonArray online = onlineOf(raw->device.coupleId);
        const QJsonArray paired = pairedOf(raw->device.coupleId);
        QJsonObject welcome{{"v", 1},
                            {"type", "welcome"},
                            {"partner", raw->device.slot},
                            {"board", m_boards.value(raw->device.coupleId, emptyBoard())},
                            {"roster", online},
                            {"paired", paired}};
        if (m_sendsNames && !m_names.value(raw->device.coupleId).isEmpty())
            welcome.insert(QStringLiteral("names"), m_names.value(raw->device.coupleId));
        // A held welcome goes out just before the peer's next immediate ack, which lets a test
        // have the client send a batch before it has seen the board.
        if (m_welcomesLate)
            raw->lateWelcome = welcome;
        else
            sendJson(raw, welcome);
        // Only the others get this roster; the newcomer has the same facts in its welcome.
        relay(raw, rosterOf(raw->device.coupleId));
        emit socketOpened();
    }
}

void LoopbackRoom::onText(Peer *peer, const QString &text)
{
    // Recorded before it is interpreted, so malformed frames and batches that are later dropped
    // are in the record too.
    m_frames.push_back(Frame{true, peer->device.slot, peer->deviceId, text});
    emit frameRecorded();
    if (text == QLatin1String("hb")) {
        send(peer, QStringLiteral("hb-ack"));
        return;
    }
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value("type").toString();
    if (type == QLatin1String("ops"))
        handleOps(peer, message, text);
    else if (type == QLatin1String("presence"))
        handlePresence(peer, message);
    else
        sendJson(peer,
                 QJsonObject{
                     {"v", 1}, {"type", "error"}, {"code", "bad_message"}, {"message", "unreadable frame"}});
}

void LoopbackRoom::handleOps(Peer *peer, const QJsonObject &message, const QString &)
{
    const QString batchId = message.value("batchId").toString();
    if (batchId.isEmpty() || !message.value("ops").isArray()) {
        sendJson(peer,
                 QJsonObject{{"v", 1}, {"type", "error"}, {"code", "bad_message"}, {"message", "bad batch"}});
        return;
    }
    // Drawn once for each well-formed batch and then compared at three points, so a batch is cut
    // at one of them at most.
    const auto dropPoint = drawDrop();
    if (dropPoint == DropPoint::beforeHandling)
        return drop(peer);

    // A batch may arrive more than once (resent after a lost ack); the pair
    // sees it once.
    auto &relayed = m_relayed[peer->device.coupleId];
    if (!relayed.contains(batchId)) {
        relayed.insert(batchId);
        applyToBoard(peer->device.coupleId, message.value("ops").toArray());
        relay(peer, QJsonObject{{"v", 1},
                                {"type", "ops"},
                                {"batchId", batchId},
                                {"author", peer->device.slot},
                                {"ops", message.value("ops")}});
    }
    // The batch is already applied and relayed here. A client that sends it again after
    // reconnecting gets its ack, but the partner does not see the batch twice.
    if (dropPoint == DropPoint::beforeAck)
        return drop(peer);

    const QJsonObject ack{{"v", 1}, {"type", "ack"}, {"batchId", batchId}};
    switch (m_ackMode) {
    case AckMode::immediate:
        // Sent before the ack, so the client meets a board that already contains its own batch
        // while that batch still counts as unconfirmed.
        if (peer->lateWelcome)
            sendJson(peer, *std::exchange(peer->lateWelcome, std::nullopt));
        m_acked.append(batchId);
        sendJson(peer, ack);
        break;
    case AckMode::delayed: {
        QPointer<QWebSocket> socket = peer->socket;
        QTimer::singleShot(m_ackDelayMs, this, [this, socket, peer, ack, batchId] {
            if (!socket)
                return;
            m_acked.append(batchId);
            sendJson(peer, ack);
        });
        break;
    }
    case AckMode::skipped:
        break;
    }
    if (dropPoint == DropPoint::afterAck)
        drop(peer);
}

void LoopbackRoom::handlePresence(Peer *peer, const QJsonObject &message)
{
    // The sender's slot comes from its token, not from the message. A field missing from the
    // message is undefined, and QJsonObject leaves such a key out.
    relay(peer, QJsonObject{{"v", 1},
                            {"type", "presence"},
                            {"from", peer->device.slot},
                            {"nowPlaying", message.value("nowPlaying")},
                            {"here", message.value("here")},
                            {"activity", message.value("activity")}});
}

void LoopbackRoom::relay(Peer *from, const QJsonObject &message)
{
    for (auto &other : m_peers) {
        if (other.get() == from || !other->socket || other->device.coupleId != from->device.coupleId)
            continue;
        // Held messages keep their order and their receiver, so peers that join later do not get
        // them.
        if (m_relaysHeld)
            m_heldRelays.emplace_back(other.get(), message);
        else
            sendJson(other.get(), message);
    }
}

void LoopbackRoom::setRelaysHeld(bool held)
{
    m_relaysHeld = held;
    if (held)
        return;
    // The list is emptied before sending, so each held message goes out once, in the order it was
    // queued.
    for (const auto &[peer, message] : std::exchange(m_heldRelays, {})) {
        // A peer that went meanwhile has nothing more to hear.
        const bool there = std::any_of(m_peers.begin(), m_peers.end(),
                                       [peer = peer](const auto &open) { return open.get() == peer; });
        if (there)
            sendJson(peer, message);
    }
}

void LoopbackRoom::send(Peer *peer, const QString &text)
{
    // A frame held back by silence or a closed socket is not recorded, so the server's entries in
    // m_frames are those it handed to a socket.
    if (m_silent || !peer->socket || peer->socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_frames.push_back(Frame{false, peer->device.slot, peer->deviceId, text});
    peer->socket->sendTextMessage(text);
    emit frameRecorded();
}

void LoopbackRoom::sendJson(Peer *peer, const QJsonObject &message)
{
    send(peer, compact(message));
}

std::optional<LoopbackRoom::DropPoint> LoopbackRoom::drawDrop()
{
    if (m_dropProbability <= 0)
        return std::nullopt;
    std::uniform_real_distribution<double> chance(0, 1);
    // The draw lies from 0 up to but not including 1, so a probability of 1 drops every batch.
    // With 0.25, a draw of 0.1 drops and one of 0.3 does not.
    if (chance(m_random) >= m_dropProbability)
        return std::nullopt;
    std::uniform_int_distribution<int> point(0, 2);
    return static_cast<DropPoint>(point(m_random));
}

// Aborting can run the disconnected handler at once and free the peer, so callers must not touch
// it afterwards.
void LoopbackRoom::drop(Peer *peer)
{
    // Flush what was queued for this socket first, so "after the ack" means
    // the ack left, then cut without a close frame.
    if (peer->socket) {
        peer->socket->flush();
        peer->socket->abort();
    }
}

} // namespace quillet::test
