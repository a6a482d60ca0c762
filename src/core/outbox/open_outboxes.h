#pragma once

#include "core/support/async_mutex.h"
#include "durable_outbox.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>

namespace quillet {

// The outboxes open in this process, one per folder. A second outbox on a
// folder would not know the batches of the first, and its opening removes
// the temporary files the first may still be writing: whoever needs a
// folder's outbox takes the one already open. Event-loop thread only; the
// caller keeps this alive while an opening runs.
class OpenOutboxes {
public:
    // The folder's open outbox, or one opened now (DurableOutbox::open).
    // Openings run one at a time, so two for one folder never race. Throws
    // OutboxFileError as DurableOutbox::open does.
    QCoro::Task<std::shared_ptr<DurableOutbox>> open(QString directory);

private:
    static QString keyOf(const QString &directory);

    // Held only by their users: an outbox nobody uses any more is closed.
    QHash<QString, std::weak_ptr<DurableOutbox>> m_open;
    AsyncMutex m_opening;
};

} // namespace quillet
