#include "open_outboxes.h"

#include <QDir>
#include <QFileInfo>

namespace quillet {

QCoro::Task<std::shared_ptr<DurableOutbox>> OpenOutboxes::open(QString directory)
{
    auto lock = co_await m_opening.lock();
    const QString key = keyOf(directory);
    if (std::shared_ptr<DurableOutbox> open = m_open.value(key).lock())
        co_return open;
    auto opening = DurableOutbox::open(std::move(directory));
    std::shared_ptr<DurableOutbox> outbox = co_await opening;
    // Folders once opened are few (one per couple): the entries of closed
    // ones are not worth pruning.
    m_open.insert(key, outbox);
    co_return outbox;
}

QString OpenOutboxes::keyOf(const QString &directory)
{
    return QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
}

} // namespace quillet
