/*
 * Builds the data for a flood of relayed batches and sends it. fullBoardOfNotes() makes the board,
 * movingBatches() turns one note into encoded upsert frames, and sendFromTheOtherComputer() plays
 * such frames into the room over a WebSocket living on the room's thread.
 */
#include "relay_flood.h"

#include "core/model/wire.h"
#include "core/protocol/client_message.h"

#include <QNetworkRequest>
#include <QWebSocket>

namespace quillet::test {

std::vector<BoardItem> fullBoardOfNotes(Date at, PartnerID author, int count)
{
    std::vector<BoardItem> notes;
    for (int i = 0; i < count; ++i) {
        BoardItem note;
        note.id = QUuid::createUuid();
        // Ten notes to a row, 140 apart: note 23 sits at (520, 380).
        note.center = QPointF(100 + (i % 10) * 140, 100 + (i / 10) * 140);
        note.z = i;
        note.author = author;
        note.createdAt = note.updatedAt = Wire::truncatedToMilliseconds(at);
        const QString text =
            i < count - 1 ? QStringLiteral("a note with a few words on it, number %1 ").arg(i).repeated(30)
                          : QStringLiteral("on the move");
        note.payload = NotePayload{PMNode::doc({PMNode::paragraph({PMNode::textNode(text)})}),
                                   QStringLiteral("blush"), QStringLiteral("pin1"), std::nullopt};
        notes.push_back(note);
    }
    return notes;
}

QStringList movingBatches(const BoardItem &note, int count, Date from)
{
    QStringList frames;
    for (int k = 0; k < count; ++k) {
        BoardItem moved = note;
        // Each offset is taken from the original note, so moves don't add up: k = 8 shifts it by
        // (1, 3), and no frame goes beyond (6, 4).
        moved.center += QPointF(k % 7, k % 5);
        moved.updatedAt = Wire::truncatedToMilliseconds(from.addingSeconds(k * 0.001));
        frames.append(
            QString::fromUtf8(Wire::encode(ClientMessage::ops(QUuid::createUuid(), {Op::upsert(moved)}))));
    }
    return frames;
}

std::shared_ptr<std::atomic<qsizetype>> sendFromTheOtherComputer(RoomThread &roomThread, const QUrl &socket,
                                                                 const QString &token, QStringList frames)
{
    const auto acked = std::make_shared<std::atomic<qsizetype>>(0);
    roomThread.call([&](LoopbackRoom &room) {
        // The slot shares ownership of the counter, so it can go on storing after the caller lets
        // its copy go; the socket below has the room as its parent and is deleted with it.
        QObject::connect(&room, &LoopbackRoom::frameRecorded, &room,
                         [acked, &room] { *acked = room.ackedBatchIds().size(); });
        auto *partner = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, &room);
        // Everything goes out on connecting, without waiting for acks in between.
        QObject::connect(partner, &QWebSocket::connected, partner, [partner, frames = std::move(frames)] {
            for (const QString &frame : frames)
                partner->sendTextMessage(frame);
        });
        QNetworkRequest request(socket);
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        partner->open(request);
    });
    return acked;
}

} // namespace quillet::test
