#pragma once

#include "core/support/async_mutex.h"
#include "outbox_batch.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace quillet {

// Keeps every batch this computer has sent until the room's acknowledgement
// of it has been acted on (markAcked), one JSON file per batch in a folder of
// its own, so batches made offline or lost with a connection survive a
// restart and are sent again in order. It is the one keeper of which batches
// are on their way: from the moment one is appended, while it is written,
// and until its acknowledgement is handled, whether it was appended in this
// process or loaded from disk.
//
// Writes are crash-safe: each file is written to a hidden temporary file,
// fsynced, renamed over its name and the folder fsynced, so after a crash the
// folder holds every batch whose append returned and no half-written file.
// The fsyncs run on a worker thread; the in-memory list lives on the event
// loop's thread, and the operations that touch the folder run one at a time.
class DurableOutbox {
public:
    // The outbox of `directory` open in this process, or one opened now
    // without blocking the event loop: creates the folder (with its parents,
    // each synced into its parent), removes the temporary files an
    // interrupted write left, and loads it, all on a worker thread. One
    // outbox per folder in the process: a second one would not know the
    // batches of the first, and its opening would remove the temporary files
    // the first may still be writing. Openings run one at a time. Event-loop
    // thread only. Throws OutboxFileError when the folder cannot be created
    // or listed.
    static QCoro::Task<std::shared_ptr<DurableOutbox>> open(QString directory);
    // An outbox of its own, opened blocking the calling thread: for tests and
    // tools that own the folder.
    explicit DurableOutbox(QString directory);

    const QString &directory() const { return m_directory; }

    // Stores `batch` under the next sequence (its own sequence is ignored) and
    // returns it as stored. The batch is among onTheirWay() from this call
    // on, before the task runs; it leaves that list again if it is not
    // stored. When the numbers have run out (a file numbered at the very
    // top), the kept batches are numbered again from 0 first, in their order,
    // skipping the numbers of files in the folder that are not theirs: the
    // numbers never leave this computer, and no file is ever written over.
    // Throws WireEncodingError or OutboxFileError, and then keeps nothing.
    QCoro::Task<OutboxBatch> append(OutboxBatch batch);
    QCoro::Task<OutboxBatch> append(std::vector<Op> ops, QUuid batchId, Date createdAt);

    // Forgets the first kept batch with this id and deletes its file: the
    // room's acknowledgement of it has been acted on. An unknown id is
    // ignored. For a batch whose acknowledgement is to be kept
    // (keepAcknowledgement), the id joins the acknowledged ones on disk
    // before the file goes, so it is never taken for one the room lacks,
    // also after a crash in between. Throws OutboxFileError when the file
    // exists and cannot be deleted (the batch stays forgotten in memory) or
    // the id could not be kept (the file then stays).
    QCoro::Task<> markAcked(QUuid batchId);
    // Asks for the room's acknowledgement of this batch to be kept on disk:
    // a batch that also has a copy elsewhere (the held file) which a crash
    // could leave behind. Memory only until the acknowledgement comes.
    void keepAcknowledgement(QUuid batchId);
    // Whether the room acknowledged a batch of this id whose acknowledgement
    // was kept, among the last `rememberedAcks` (across restarts): its copy
    // elsewhere must not go out again.
    bool wasAcked(const QUuid &batchId) const { return m_ackedSet.contains(batchId); }
    // Far more than ever wait at once.
    static constexpr qsizetype rememberedAcks = 1024;
    // The hidden file in the folder that keeps them.
    static inline const QString ackedFileName = QStringLiteral(".acked");
    // Deletes every batch file and forgets them all; the numbering goes on.
    // The first failed deletion is thrown and the batches are then kept.
    QCoro::Task<> removeAll();
    // Loads the folder again, replacing what is kept. Throws OutboxFileError
    // when the folder cannot be listed; nothing changes then.
    QCoro::Task<> reload();

    // The kept batches by ascending sequence (stable); memory only.
    std::vector<OutboxBatch> pending() const;
    // Every batch on its way: the kept ones (pending()), then those still
    // being written, in the order they were appended (their sequence is not
    // yet known). Memory only.
    std::vector<OutboxBatch> onTheirWay() const;
    qsizetype count() const { return static_cast<qsizetype>(m_batches.size()); }
    bool isEmpty() const { return m_batches.empty(); }
    bool contains(const QUuid &batchId) const;
    qint64 nextSequence() const { return m_nextSequence; }

    struct Loaded {
        std::vector<OutboxBatch> batches;
        // Above every sequence on disk, also of files left unread.
        qint64 nextSequence = 0;
        // The ids acknowledged last, oldest first.
        std::vector<QUuid> acked;
    };
    // Reads a folder: every non-hidden "*.json" file directly in it, sorted by
    // sequence (stable, in listing order), but for batches already
    // acknowledged (their files, left by a crash before the deletion, go;
    // a file under a name not its own stays and is loaded). A file that cannot be read now is
    // left alone for a later start; one whose content does not decode is moved
    // aside (renamed with ".rejected" added, or ".<n>.rejected" when that name
    // is taken: an earlier copy is never replaced), never deleted. The numbers
    // in the names of both kinds, and of files set aside before, are not
    // handed out again until the numbers run out (append). Throws
    // OutboxFileError when the folder cannot be listed. Blocking.
    static Loaded load(const QString &directory);
    // Creates the folder, removes leftover temporary files, then loads it.
    // Blocking.
    static Loaded prepare(const QString &directory);

private:
    DurableOutbox(QString directory, Loaded loaded);

    QString pathOf(const OutboxBatch &batch) const;
    void adopt(Loaded loaded);
    // append's work once the batch is among those being written (`ticket`).
    QCoro::Task<OutboxBatch> store(OutboxBatch batch, quint64 ticket);
    // Numbers the kept batches again from 0 in their order, skipping the
    // numbers of other files in the folder, each written under its new
    // number (never over a file) before the old one goes. Call with the
    // lock held. Throws OutboxFileError; what was numbered again stays so.
    QCoro::Task<> renumber();

    QString m_directory;
    std::vector<OutboxBatch> m_batches;
    // Appended and not yet stored, in the order they were appended.
    std::vector<std::pair<quint64, OutboxBatch>> m_writing;
    quint64 m_lastTicket = 0;
    std::vector<QUuid> m_acked; // oldest first
    QSet<QUuid> m_ackedSet;
    QSet<QUuid> m_keptAcks; // acknowledgements to keep when they come
    qint64 m_nextSequence = 0;
    AsyncMutex m_mutex;
};

} // namespace quillet
