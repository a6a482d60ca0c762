#pragma once

#include "app_paths.h"
#include "core/model/board.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quillet {

// The board snapshot of one couple: the last known state of its board, kept
// so that the board shows at once on the next start, before the room answers.
//
// Saves leave the GUI thread whole: the board is encoded and written by one
// worker at a time through a temporary file that is fsynced and renamed into
// place, so a reader finds the whole previous snapshot or the whole new one.
// A save asked for while another runs replaces any still waiting, so a burst
// of changes costs two writes and the last board always reaches the disk.
// Reads go through the same worker, after every write asked before them, so
// a read sees the last board saved and the GUI thread never waits on a sync.
// Every store of one file in this process shares its writer (a store made
// again for the same couple included), so no earlier save ever lands after
// a later one. A failed write is logged.
class BoardStore {
public:
    BoardStore(QString coupleId, AppPaths paths);

    const QString &coupleId() const { return m_coupleId; }
    const AppPaths &paths() const { return m_paths; }
    QString filePath() const { return m_paths.boardSnapshot(m_coupleId); }

    // Returns at once. A failure, a board that cannot be encoded included,
    // leaves the previous snapshot as it was (lastWriteSucceeded() tells).
    void save(Board board) const;
    // Blocks until every write asked for so far has ended.
    void waitForWrites() const;
    // Whether the last write that ended reached the disk.
    bool lastWriteSucceeded() const;
    // How many saves were asked of this file's stores.
    qint64 savesAsked() const;

    // The couple's snapshot, read on the writer's worker once every save
    // asked so far is on disk; nothing when the file is missing, unreadable
    // or does not decode as a board. Only this user's own regular file is
    // read: anything else in its place (a symbolic link, a FIFO, a device,
    // a folder, another user's file) or a file far larger than any board is
    // set aside as "<name>.rejected", logged, and counts as no snapshot.
    QCoro::Task<std::optional<Board>> load() const;
    // The same, blocking the calling thread: for tests and tools.
    std::optional<Board> loadNow() const;

    // Far above the largest board the room keeps.
    static constexpr qint64 maxSnapshotBytes = 64 * 1024 * 1024;

    friend bool operator==(const BoardStore &lhs, const BoardStore &rhs)
    {
        return lhs.m_coupleId == rhs.m_coupleId && lhs.m_paths == rhs.m_paths;
    }

private:
    struct Writer;
    static std::shared_ptr<Writer> writerOf(const QString &path);
    // Starts the writer's worker unless it runs; call with its mutex held.
    void startWorker() const;
    static std::optional<Board> read(const QString &path);

    QString m_coupleId;
    AppPaths m_paths;
    std::shared_ptr<Writer> m_writer;
};

} // namespace quillet
