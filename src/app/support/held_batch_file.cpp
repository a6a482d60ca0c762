#include "held_batch_file.h"

#include "core/model/wire.h"
#include "core/outbox/durable_file.h"
#include "core/support/logging.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <mutex>

namespace quillet {

struct HeldBatchFile::Lock {
    std::mutex mutex;
    quint64 written = 0;
};

HeldBatchFile::HeldBatchFile(QString coupleId, AppPaths paths)
    : m_places(paths.heldBatches(coupleId)), m_lock(std::make_shared<Lock>())
{
}

HeldBatchFile::Kept HeldBatchFile::keep(const std::vector<OutboxBatch> &batches, quint64 version) const
{
    std::lock_guard lock(m_lock->mutex);
    if (version < m_lock->written)
        return {std::nullopt, QString(), true};
    m_lock->written = version;

    if (batches.empty()) {
        QStringList failures;
        for (const QString &place : m_places) {
            if (auto failure = DurableFile::remove(place))
                failures.append(*failure);
        }
        return {std::nullopt, failures.join(QStringLiteral("; "))};
    }

    QByteArray bytes = QByteArrayLiteral("{\"v\":1,\"batches\":[");
    for (size_t i = 0; i < batches.size(); ++i) {
        if (i > 0)
            bytes.append(',');
        bytes.append(Wire::encode(batches[i]));
    }
    bytes.append("]}");

    QStringList failures;
    for (qsizetype i = 0; i < m_places.size(); ++i) {
        const QString &place = m_places[i];
        std::optional<QString> failure = DurableFile::makeFolder(QFileInfo(place).absolutePath());
        if (!failure)
            failure = DurableFile::write(place, bytes, QStringLiteral("held"));
        if (failure) {
            failures.append(*failure);
            continue;
        }
        // One copy only: a stale one elsewhere would bring back batches the
        // room has had since.
        for (qsizetype other = 0; other < m_places.size(); ++other) {
            if (other != i)
                DurableFile::remove(m_places[other]);
        }
        return {place, QString()};
    }
    return {std::nullopt, failures.join(QStringLiteral("; "))};
}

std::vector<OutboxBatch> HeldBatchFile::load() const
{
    using Status = DurableFile::RegularRead::Status;
    std::lock_guard lock(m_lock->mutex);
    std::vector<OutboxBatch> batches;
    QSet<QUuid> seen;
    for (const QString &place : m_places) {
        const DurableFile::RegularRead file = DurableFile::readRegular(place, maxFileBytes);
        if (file.status == Status::missing)
            continue;
        if (file.status == Status::failed) {
            // Perhaps readable later: left where it is.
            qCWarning(lcApp).noquote()
                << QStringLiteral("held changes could not be read: %1").arg(file.failure);
            continue;
        }
        std::vector<OutboxBatch> found;
        bool readable = file.status == Status::read;
        if (readable) {
            const QJsonDocument document = QJsonDocument::fromJson(file.bytes);
            const QJsonValue list = document.object().value(QStringLiteral("batches"));
            readable = list.isArray();
            try {
                for (const QJsonValue entry : list.toArray())
                    found.push_back(Wire::decode<OutboxBatch>(
                        QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact)));
            } catch (const std::exception &) {
                readable = false;
            }
        }
        if (!readable) {
            const auto aside = DurableFile::setAside(place);
            qCWarning(lcApp).noquote() << QStringLiteral("a file of held changes did not read; %1")
                                              .arg(aside ? QStringLiteral("kept it as %1").arg(*aside)
                                                         : QStringLiteral("it could not be set aside"));
            continue;
        }
        for (OutboxBatch &batch : found) {
            if (seen.contains(batch.batchId))
                continue;
            seen.insert(batch.batchId);
            batches.push_back(std::move(batch));
        }
    }
    return batches;
}

} // namespace quillet
