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
// other places are removed. Blocking: run it off the event loop. Copies of a
// keeper share one lock, so two writes never interleave, and a write older
// than the last one written is skipped.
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

    QStringList m_places;
    std::shared_ptr<Lock> m_lock;
};

} // namespace quillet
