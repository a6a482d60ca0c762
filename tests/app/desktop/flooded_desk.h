#pragma once

// The real app joined to a nearly full board on a loopback room, about to
// be flooded with the other computer's batches: shared by the end-to-end
// flood test and the benchmark that measures the flood from outside the app.
// The room runs on a thread of its own, as the real room is another process.
#include "left_board.h"
#include "own_desk.h"

#include "app/model/board_items.h"
#include "app/support/board_store.h"
#include "core/app_folder.h"
#include "core/protocol/couple_endpoints.h"
#include "support/loopback_pairing.h"
#include "support/relay_flood.h"
#include "support/room_thread.h"

#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::test {

class FloodedDesk {
public:
    FloodedDesk() : m_start(Wire::truncatedToMilliseconds(Date::now())) {}

    // The room up with a board of 59 notes (room for one more, the one being
    // written), and Mira's app joined to it by its link, its window active;
    // false, with what went wrong in failure(), otherwise.
    bool open()
    {
        if (!m_roomThread.call([](LoopbackRoom &room) {
                new LoopbackPairing(room); // lives as long as the room's endpoints
                return room.start();
            }))
            return fail(QStringLiteral("no loopback port"));
        const QString server = m_roomThread.room().serverUrl().toString();
        m_left = LeftBoard::on(server);
        m_notes = fullBoardOfNotes(m_start.addingSeconds(-100), PartnerID::a, 59);
        m_roomThread.call([&](LoopbackRoom &room) {
            room.setBoard(m_left.coupleId, boardWith(m_notes, m_start.addingSeconds(-100)).toJson());
        });
        if (!m_mira.launch({QStringLiteral("-serverURL"), server, m_left.link}) || !m_mira.openApp())
            return fail(QStringLiteral("the app did not start"));
        if (!m_mira.makeItYours(QStringLiteral("Mira")))
            return fail(QStringLiteral("the app did not join the board"));
        m_editor = m_mira.appWindow("quillet");
        if (m_editor == 0 || !m_mira.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                              QString::number(m_editor)}))
            return fail(QStringLiteral("no board window to activate"));
        // The seat Mira took; the other person writes from the other one.
        const QString mySlot = m_roomThread.call([](LoopbackRoom &room) {
            for (const auto &request : room.requests())
                if (const QByteArray auth = request.headers.value("authorization");
                    auth.startsWith("Bearer pl1."))
                    return QString::fromLatin1(auth.mid(7)).section(QLatin1Char('.'), 2, 2);
            return QString();
        });
        if (mySlot.isEmpty())
            return fail(QStringLiteral("the app never claimed a seat"));
        m_partnerToken = QStringLiteral("pl1.%1.%2.floodingpartner")
                             .arg(m_left.coupleId, mySlot == QLatin1String("a") ? "b" : "a");
        return true;
    }

    // Mira starts a note with the quick-note keys; true once its page is up.
    bool startNote()
    {
        return m_mira.key(QStringLiteral("ctrl+alt+n")) &&
               m_mira.waitFor(QStringLiteral("class:NoteComposerView")).has_value();
    }

    // The other computer sends `batches` small moves of the last note at
    // once; the count the room has acknowledged so far.
    std::shared_ptr<std::atomic<qsizetype>> flood(int batches)
    {
        const QStringList frames =
            movingBatches(m_notes.back(), batches, m_notes.back().updatedAt.addingSeconds(1));
        const QUrl socketUrl = CoupleEndpoints{m_roomThread.room().serverUrl(), m_left.coupleId}.webSocket();
        m_roomThread.call([&](LoopbackRoom &room) { room.addDevice(m_partnerToken); });
        return sendFromTheOtherComputer(m_roomThread, socketUrl, m_partnerToken, frames);
    }

    // The board the room holds now.
    std::optional<Board> roomBoard()
    {
        const QJsonObject json = m_roomThread.call([&](LoopbackRoom &room) { return room.board(m_left.coupleId); });
        try {
            return Wire::decode<Board>(QJsonDocument(json).toJson(QJsonDocument::Compact));
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    // The board this computer keeps in its board file now.
    std::optional<Board> myBoard()
    {
        const QString folder = QDir(m_mira.session().dataHome()).filePath(AppFolder::current());
        return BoardStore(m_left.coupleId, AppPaths{folder}).loadNow();
    }
    // Whether this computer's board file holds everything the room holds,
    // as the room holds it (a note still being written is this computer's
    // alone until it is sent).
    bool holdsTheRoomsBoard()
    {
        const auto mine = myBoard();
        const auto theirs = roomBoard();
        return mine && theirs && std::all_of(theirs->items.begin(), theirs->items.end(), [&](const BoardItem &item) {
                   return std::find(mine->items.begin(), mine->items.end(), item) != mine->items.end();
               });
    }

    Person &mira() { return m_mira; }
    RoomThread &roomThread() { return m_roomThread; }
    const LeftBoard &left() const { return m_left; }
    const std::vector<BoardItem> &notes() const { return m_notes; }
    // The board window, as X knows it.
    xcb_window_t editor() const { return m_editor; }
    const QString &failure() const { return m_failure; }

private:
    bool fail(const QString &what)
    {
        m_failure = what;
        return false;
    }

    RoomThread m_roomThread;
    Date m_start;
    LeftBoard m_left;
    std::vector<BoardItem> m_notes;
    Person m_mira{QStringLiteral("Mira"), QStringLiteral("1400x1000x24"), true};
    xcb_window_t m_editor = 0;
    QString m_partnerToken;
    QString m_failure;
};

} // namespace quillet::test
