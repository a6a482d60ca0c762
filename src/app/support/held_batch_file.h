#pragma once

#include "app_paths.h"
#include "core/outbox/outbox_batch.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quillet {

// The batches of one couple that this computer made while no outbox would
// take them (a full disk, a folder in the way), kept on disk so that neither
// a quit nor a crash loses them: the next start queues them again.
//
// One file, written whole through a synced temporary file, at the first of
// AppPaths::heldBatches that takes it; once it is there, the copies in the
// other places are removed. Blocking: run it off the event loop. Every keeper
// of one couple's file in this process shares one lock, so two writes or a
// write and a read never interleave; a keeper and its copies skip a write
// older than the last one they wrote.
class HeldBatchFile {
public:
    HeldBatchFile(QString coupleId, AppPaths paths);

    struct Kept {
        std::optional<QString> path; // where the batches are now, when anywhere
        QString failure;             // why no place took them
        bool skipped = false;        // a newer list was written already
        bool succeeded() const { return failure.isEmpty(); }
    };
    // Writes `batches` in order; an empty list removes every copy. `version`
    // grows with each change of the list: a lower one than already written
    // changes nothing.
    Kept keep(const std::vector<OutboxBatch> &batches, quint64 version) const;
    // The batches kept, from every place, in order and each id once. A file
    // that does not decode is set aside as "<name>.rejected", never deleted.
    std::vector<OutboxBatch> load() const;

    // Far above what a person holds back by hand.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

private:
    struct Lock;
    struct Written;

    QStringList m_places;
    std::shared_ptr<Lock> m_lock;       // the file's, process-wide
    std::shared_ptr<Written> m_written; // this keeper's and its copies
};

} // namespace quillet
