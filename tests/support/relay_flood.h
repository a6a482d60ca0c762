#pragma once

// A flood of the other person's batches relayed by the room, shared by the
// tests and the benchmark that hold the app to answering through one.
#include "room_thread.h"

#include "core/model/board.h"

#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <vector>

namespace quillet::test {

// As many notes as a board holds, all but the last with a good deal of text,
// so that every save and redraw of the board costs what a full board costs.
std::vector<BoardItem> fullBoardOfNotes(Date at, PartnerID author, int count = 60);

// The other person's small batches as the room reads them: each moves `note`
// a little, `from` on, a millisecond later than the one before.
QStringList movingBatches(const BoardItem &note, int count, Date from);

// The other computer, holding `token`, sends `frames` to the room's socket
// at `socket` as fast as it can. Answers the count of batches the room has
// acknowledged, kept on the room's thread, so a test reads it without
// waiting on a busy room.
std::shared_ptr<std::atomic<qsizetype>> sendFromTheOtherComputer(RoomThread &roomThread, const QUrl &socket,
                                                                 const QString &token, QStringList frames);

} // namespace quillet::test
