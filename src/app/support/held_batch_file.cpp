#include "held_batch_file.h"

#include "core/model/wire.h"
#include "core/outbox/durable_file.h"
#include "core/support/file_owners.h"
#include "core/support/logging.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <stdexcept>

#include <mutex>

namespace quillet {

struct HeldBatchFile::Lock {
    std::mutex mutex;
};

// Guarded by the file's lock.
struct HeldBatchFile::Written {
    quint64 version = 0;
};

HeldBatchFile::HeldBatchFile(QString coupleId, AppPaths paths)
    : m_places(paths.heldBatches(coupleId)), m_written(std::make_shared<Written>())
{
    // Found by the first place: every keeper of the couple tries the places
    // in the same order.
    static FileOwners<Lock> locks;
    m_lock = locks.ownerOf(m_places.first(), [] { return std::make_shared<Lock>(); });
}

HeldBatchFile::Kept HeldBatchFile::keep(const std::vector<OutboxBatch> &batches, quint64 version) const
{
    std::lock_guard lock(m_lock->mutex);
    if (version < m_written->version)
        return {std::nullopt, QString(), true};
    m_written->version = version;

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

namespace {

QByteArray listBytes(const QList<QByteArray> &entries)
{
    QByteArray bytes = QByteArrayLiteral("{\"v\":1,\"batches\":[");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            bytes.append(',');
        bytes.append(entries[i]);
    }
    bytes.append("]}");
    return bytes;
}

} // namespace

std::vector<OutboxBatch> HeldBatchFile::load() const
{
    using Status = DurableFile::RegularRead::Status;
    std::lock_guard lock(m_lock->mutex);
    std::vector<OutboxBatch> batches;
    QSet<QUuid> seen;
    for (const QString &place : m_places) {
        // Only this user's own file, never through a link: a file another
        // user put at the end of one would have its batches sent as ours.
        const DurableFile::RegularRead file = DurableFile::readOwnRegular(place, maxFileBytes);
        if (file.status == Status::missing)
            continue;
        if (file.status == Status::failed) {
            // Perhaps readable later: left where it is.
            qCWarning(lcApp).noquote()
                << QStringLiteral("held changes could not be read: %1").arg(file.failure);
            continue;
        }
        std::vector<OutboxBatch> found;
        QList<QByteArray> good;
        QList<QByteArray> bad;
        bool readable = file.status == Status::read;
        if (readable) {
            const QJsonDocument document = QJsonDocument::fromJson(file.bytes);
            const QJsonValue list = document.object().value(QStringLiteral("batches"));
            readable = list.isArray();
            // Each batch on its own: one that does not read costs only itself.
            for (const QJsonValue entry : list.toArray()) {
                const QByteArray bytes = QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact);
                try {
                    if (!entry.isObject())
                        throw std::runtime_error("not an object");
                    found.push_back(Wire::decode<OutboxBatch>(bytes));
                    good.append(bytes);
                } catch (const std::exception &) {
                    bad.append(entry.isObject()
                                   ? bytes
                                   : QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact));
                }
            }
        }
        if (!readable) {
            const auto aside = DurableFile::setAside(place);
            qCWarning(lcApp).noquote() << QStringLiteral("a file of held changes did not read; %1")
                                              .arg(aside ? QStringLiteral("kept it as %1").arg(*aside)
                                                         : QStringLiteral("it could not be set aside"));
            continue;
        }
        if (!bad.isEmpty()) {
            // What does not read is kept for a human beside the file; the
            // file then holds the rest, so the next start meets it no more.
            // Should either write fail, the file stays as it is and the
            // batches that read are still taken.
            const auto aside = DurableFile::keepAside(place, listBytes(bad));
            if (aside)
                DurableFile::write(place, listBytes(good), QStringLiteral("held"));
            qCWarning(lcApp).noquote() << QStringLiteral("%1 of %2 held changes did not read; %3")
                                              .arg(bad.size())
                                              .arg(bad.size() + good.size())
                                              .arg(aside ? QStringLiteral("kept them as %1").arg(*aside)
                                                         : QStringLiteral("they could not be set aside"));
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
