#include "durable_outbox.h"

#include "core/model/wire.h"
#include "core/support/file_owners.h"
#include "durable_file.h"
#include "outbox_file_error.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace quillet {

namespace {

void sortBySequence(std::vector<OutboxBatch> &batches)
{
    std::stable_sort(batches.begin(), batches.end(),
                     [](const OutboxBatch &a, const OutboxBatch &b) { return a.sequence < b.sequence; });
}

// The sequence that follows `sequence`, refusing to wrap around.
std::optional<qint64> following(qint64 sequence)
{
    if (sequence == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return sequence + 1;
}

// The sequence in one of our file names, when the name is ours: a batch file,
// or one set aside as ".rejected".
std::optional<qint64> sequenceInName(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(-?\\d+)-[0-9a-f-]{36}\\.json(?:\\.rejected|\\.\\d+\\.rejected)?$"));
    const auto match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::vector<QUuid> readAcked(const QString &path)
{
    std::vector<QUuid> ids;
    const DurableFile::RegularRead file = DurableFile::readOwnRegular(path, 256 * 1024);
    if (file.status != DurableFile::RegularRead::Status::read)
        return ids;
    for (const QJsonValue value : QJsonDocument::fromJson(file.bytes).array()) {
        if (const auto id = Wire::parseUuid(value.toString()); id && !id->isNull())
            ids.push_back(*id);
    }
    return ids;
}

QByteArray ackedList(const std::vector<QUuid> &ids)
{
    QJsonArray list;
    for (const QUuid &id : ids)
        list.append(Wire::uuidText(id));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

} // namespace

DurableOutbox::DurableOutbox(QString directory) : m_directory(std::move(directory))
{
    adopt(prepare(m_directory));
}

DurableOutbox::DurableOutbox(QString directory, Loaded loaded) : m_directory(std::move(directory))
{
    adopt(std::move(loaded));
}

QCoro::Task<std::shared_ptr<DurableOutbox>> DurableOutbox::open(QString directory)
{
    // The process's outboxes, and its openings one at a time: two openings
    // of one folder never race.
    static FileOwners<DurableOutbox> outboxes;
    static AsyncMutex opening;
    auto lock = co_await opening.lock();
    if (std::shared_ptr<DurableOutbox> alive = outboxes.find(directory))
        co_return alive;
    auto preparing = QtConcurrent::run([directory]() -> std::variant<Loaded, QString> {
        try {
            return prepare(directory);
        } catch (const OutboxFileError &error) {
            return error.description();
        }
    });
    auto result = co_await preparing;
    if (const auto *failure = std::get_if<QString>(&result))
        throw OutboxFileError(*failure);
    const QString key = directory;
    co_return outboxes.adopt(key, std::shared_ptr<DurableOutbox>(new DurableOutbox(
                                      std::move(directory), std::move(std::get<Loaded>(result)))));
}

DurableOutbox::Loaded DurableOutbox::prepare(const QString &directory)
{
    if (auto failure = DurableFile::makeFolder(directory))
        throw OutboxFileError(
            QStringLiteral("Cannot create the outbox folder %1 (%2)").arg(directory, *failure));
    DurableFile::removeLeftovers(directory);
    return load(directory);
}

DurableOutbox::Loaded DurableOutbox::load(const QString &directory)
{
    QDir dir(directory);
    if (!dir.exists() || !dir.isReadable())
        throw OutboxFileError(QStringLiteral("Cannot list the outbox folder %1").arg(directory));
    // QDir leaves hidden entries out unless asked, and does not descend.
    const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);

    Loaded loaded;
    loaded.acked = readAcked(dir.filePath(DurableOutbox::ackedFileName));
    const QSet<QUuid> acked(loaded.acked.begin(), loaded.acked.end());
    std::optional<qint64> highest;
    auto noteSequence = [&](qint64 sequence) { highest = highest ? std::max(*highest, sequence) : sequence; };
    for (const QString &name : names) {
        if (QFileInfo(name).suffix() != QLatin1String("json")) {
            // A copy set aside earlier keeps its number from coming back.
            if (name.endsWith(QLatin1String(".rejected"))) {
                if (const auto sequence = sequenceInName(name))
                    noteSequence(*sequence);
            }
            continue;
        }
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // Perhaps readable later (permissions, a busy disk): keep it, and
            // keep its number from being handed out again.
            if (const auto sequence = sequenceInName(name))
                noteSequence(*sequence);
            continue;
        }
        const QByteArray bytes = file.readAll();
        const bool readFailed = file.error() != QFileDevice::NoError;
        file.close();
        if (readFailed) {
            if (const auto sequence = sequenceInName(name))
                noteSequence(*sequence);
            continue;
        }
        try {
            OutboxBatch batch = Wire::decode<OutboxBatch>(bytes);
            noteSequence(batch.sequence);
            if (acked.contains(batch.batchId) && name == batch.fileName()) {
                // The room has it: a crash came between its acknowledgement
                // being kept and its file going. (A file under another name
                // was never ours to delete: it is loaded as ever.)
                DurableFile::remove(path);
                continue;
            }
            loaded.batches.push_back(std::move(batch));
        } catch (const std::exception &) {
            // Not a batch we can send: out of the way, but kept for a human,
            // and its number is not handed out again.
            if (const auto sequence = sequenceInName(name))
                noteSequence(*sequence);
            DurableFile::setAside(path);
        }
    }
    sortBySequence(loaded.batches);
    if (highest) {
        // A batch already numbered at the very top leaves no number to hand out;
        // append then fails rather than reusing one.
        loaded.nextSequence = following(*highest).value_or(std::numeric_limits<qint64>::max());
    }
    return loaded;
}

void DurableOutbox::adopt(Loaded loaded)
{
    m_batches = std::move(loaded.batches);
    m_nextSequence = loaded.nextSequence;
    m_acked = std::move(loaded.acked);
    m_ackedSet = QSet<QUuid>(m_acked.begin(), m_acked.end());
}

QString DurableOutbox::pathOf(const OutboxBatch &batch) const
{
    return QDir(m_directory).filePath(batch.fileName());
}

QCoro::Task<OutboxBatch> DurableOutbox::append(OutboxBatch batch)
{
    // On its way from now, before the task waits for its turn: a board laid
    // over with the batches on their way meanwhile has it too.
    const quint64 ticket = ++m_lastTicket;
    m_writing.emplace_back(ticket, batch);
    return store(std::move(batch), ticket);
}

QCoro::Task<OutboxBatch> DurableOutbox::store(OutboxBatch batch, quint64 ticket)
{
    // Whatever happens below, the batch is no longer being written: it is
    // kept, or it was refused.
    struct Written {
        DurableOutbox *outbox;
        quint64 ticket;
        ~Written()
        {
            std::erase_if(outbox->m_writing, [this](const auto &each) { return each.first == ticket; });
        }
    } written{this, ticket};
    auto lock = co_await m_mutex.lock();
    if (!following(m_nextSequence)) {
        auto renumbering = renumber();
        co_await renumbering;
    }
    const auto next = following(m_nextSequence);
    if (!next) // more batches kept than there are numbers: never on one disk
        throw OutboxFileError(QStringLiteral("The outbox has run out of sequence numbers."));
    batch.sequence = m_nextSequence;
    // Counted before the write: a failed write leaves a gap, never a reuse.
    m_nextSequence = *next;

    const QByteArray bytes = Wire::encode(batch); // fails before any file is touched
    const QString path = pathOf(batch);
    // Named, not a temporary inside co_await: GCC 12 may destroy such a
    // temporary twice.
    auto writing = QtConcurrent::run(
        [path, bytes] { return DurableFile::write(path, bytes, QStringLiteral("outbox")); });
    const auto failure = co_await writing;
    if (failure)
        throw OutboxFileError(*failure);
    m_batches.push_back(batch);
    co_return batch;
}

QCoro::Task<> DurableOutbox::renumber()
{
    struct Renumbered {
        std::vector<OutboxBatch> batches; // those numbered again, in order
        qint64 nextSequence = 0;          // above them all, once all are
        std::optional<QString> failure;
    };
    const std::vector<OutboxBatch> batches = pending();
    const QDir dir(m_directory);
    // The new copy is written before the old one goes: a crash in between
    // leaves the batch twice, which the room's board takes as once, never
    // not at all. A file already in the folder is never replaced: one left
    // unread at load, or set aside, keeps its number, which is skipped.
    auto rewriting = QtConcurrent::run([dir, batches]() -> Renumbered {
        QSet<QString> ours;
        for (const OutboxBatch &batch : batches)
            ours.insert(batch.fileName());
        QSet<qint64> taken;
        for (const QString &name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            if (!ours.contains(name))
                if (const auto sequence = sequenceInName(name))
                    taken.insert(*sequence);
        }
        Renumbered done;
        qint64 number = 0;
        for (const OutboxBatch &batch : batches) {
            OutboxBatch numbered = batch;
            for (;;) {
                while (taken.contains(number))
                    ++number;
                numbered.sequence = number;
                if (numbered.sequence == batch.sequence)
                    break; // already so numbered
                const DurableFile::NewFile written = DurableFile::writeNew(
                    dir.filePath(numbered.fileName()), Wire::encode(numbered), QStringLiteral("outbox"));
                if (written.written)
                    break;
                if (!written.taken) {
                    done.failure = written.failure;
                    return done;
                }
                taken.insert(number); // a file came there meanwhile
            }
            ++number;
            if (numbered.sequence != batch.sequence) {
                if (auto failure = DurableFile::remove(dir.filePath(batch.fileName()))) {
                    done.failure = failure;
                    return done;
                }
            }
            done.batches.push_back(std::move(numbered));
        }
        done.nextSequence = number;
        return done;
    });
    Renumbered done = co_await rewriting;
    // Those numbered again come first, as they did: the order holds either way.
    const qsizetype count = std::ssize(done.batches);
    for (auto rest = batches.begin() + count; rest != batches.end(); ++rest)
        done.batches.push_back(*rest);
    m_batches = std::move(done.batches);
    if (done.failure)
        throw OutboxFileError(
            QStringLiteral(
                "The outbox ran out of sequence numbers and could not number its batches again: %1")
                .arg(*done.failure));
    m_nextSequence = done.nextSequence;
}

QCoro::Task<OutboxBatch> DurableOutbox::append(std::vector<Op> ops, QUuid batchId, Date createdAt)
{
    return append(OutboxBatch{batchId, std::move(ops), createdAt, 0});
}

void DurableOutbox::keepAcknowledgement(QUuid batchId)
{
    m_keptAcks.insert(batchId);
}

QCoro::Task<> DurableOutbox::markAcked(QUuid batchId)
{
    auto lock = co_await m_mutex.lock();
    const auto found = std::find_if(m_batches.begin(), m_batches.end(),
                                    [&](const OutboxBatch &batch) { return batch.batchId == batchId; });
    if (found == m_batches.end())
        co_return;
    const QString path = pathOf(*found);
    m_batches.erase(found);
    std::optional<QByteArray> ackedBytes;
    if (m_keptAcks.remove(batchId)) {
        m_acked.push_back(batchId);
        if (std::ssize(m_acked) > rememberedAcks)
            m_acked.erase(m_acked.begin(), m_acked.end() - rememberedAcks);
        m_ackedSet = QSet<QUuid>(m_acked.begin(), m_acked.end());
        ackedBytes = ackedList(m_acked);
    }
    const QString ackedPath = QDir(m_directory).filePath(ackedFileName);
    // The id first, then the file: whatever a crash leaves, the batch is
    // known as the room's. Nothing of this outbox is touched once the work
    // is handed off: it may be gone when the work ends.
    auto removing = QtConcurrent::run([path, ackedPath, ackedBytes]() -> std::optional<QString> {
        if (ackedBytes) {
            if (auto failure = DurableFile::write(ackedPath, *ackedBytes, QStringLiteral("acked")))
                return failure;
        }
        return DurableFile::remove(path);
    });
    const auto failure = co_await removing;
    if (failure)
        throw OutboxFileError(*failure);
}

QCoro::Task<> DurableOutbox::removeAll()
{
    auto lock = co_await m_mutex.lock();
    QStringList paths;
    for (const OutboxBatch &batch : m_batches)
        paths.append(pathOf(batch));
    auto removing = QtConcurrent::run([paths]() -> std::optional<QString> {
        for (const QString &path : paths) {
            if (auto failure = DurableFile::remove(path))
                return failure;
        }
        return std::nullopt;
    });
    const auto failure = co_await removing;
    if (failure)
        throw OutboxFileError(*failure);
    m_batches.clear();
}

QCoro::Task<> DurableOutbox::reload()
{
    auto lock = co_await m_mutex.lock();
    const QString directory = m_directory;
    // Listing and reading run off the event loop; a failure comes back as text.
    auto loading = QtConcurrent::run([directory]() -> std::variant<Loaded, QString> {
        try {
            return load(directory);
        } catch (const OutboxFileError &error) {
            return error.description();
        }
    });
    const auto result = co_await loading;
    if (const auto *failure = std::get_if<QString>(&result))
        throw OutboxFileError(*failure);
    adopt(std::get<Loaded>(result));
}

std::vector<OutboxBatch> DurableOutbox::pending() const
{
    std::vector<OutboxBatch> batches = m_batches;
    sortBySequence(batches);
    return batches;
}

std::vector<OutboxBatch> DurableOutbox::onTheirWay() const
{
    std::vector<OutboxBatch> batches = pending();
    for (const auto &[ticket, batch] : m_writing)
        batches.push_back(batch);
    return batches;
}

bool DurableOutbox::contains(const QUuid &batchId) const
{
    return std::any_of(m_batches.begin(), m_batches.end(),
                       [&](const OutboxBatch &batch) { return batch.batchId == batchId; });
}

} // namespace quillet
