#include "board_store.h"

#include "core/model/wire.h"
#include "core/outbox/durable_file.h"
#include "core/support/failure_sentence.h"
#include "core/support/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

namespace quillet {

struct BoardStore::Writer {
    std::mutex mutex;
    std::condition_variable idle;
    std::optional<Board> waiting;
    bool running = false;
    bool lastSucceeded = true;
    qint64 asked = 0;
};

BoardStore::BoardStore(QString coupleId, AppPaths paths)
    : m_coupleId(std::move(coupleId)), m_paths(std::move(paths)), m_writer(writerOf(filePath()))
{
}

std::shared_ptr<BoardStore::Writer> BoardStore::writerOf(const QString &path)
{
    // Kept by the stores and by a write on its way: a store made again for a
    // file still being written finds that write's writer.
    static std::mutex mutex;
    static QHash<QString, std::weak_ptr<Writer>> writers;
    const QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::lock_guard lock(mutex);
    std::weak_ptr<Writer> &known = writers[key];
    std::shared_ptr<Writer> writer = known.lock();
    if (!writer) {
        writer = std::make_shared<Writer>();
        known = writer;
    }
    return writer;
}

void BoardStore::save(Board board) const
{
    {
        std::lock_guard lock(m_writer->mutex);
        ++m_writer->asked;
        m_writer->waiting = std::move(board);
        if (m_writer->running)
            return; // the running worker takes it next
        m_writer->running = true;
    }
    QThreadPool::globalInstance()->start([writer = m_writer, paths = m_paths, path = filePath()] {
        for (;;) {
            std::optional<Board> next;
            {
                std::lock_guard lock(writer->mutex);
                if (!writer->waiting) {
                    writer->running = false;
                    writer->idle.notify_all();
                    return;
                }
                next = std::move(writer->waiting);
                writer->waiting.reset();
            }
            std::optional<QString> failure;
            try {
                const QByteArray bytes = Wire::encode(*next);
                paths.ensureDirectories();
                failure = DurableFile::write(path, bytes, QStringLiteral("board"));
            } catch (const std::exception &error) {
                // Not encodable: nothing written, no temporary file left.
                failure = failureSentence(error);
            }
            std::lock_guard lock(writer->mutex);
            // Told once when writes start failing and once when they work
            // again: a full disk must not fill the log with a line per change.
            if (failure && writer->lastSucceeded)
                qCCritical(lcApp).noquote()
                    << QStringLiteral("the board snapshot could not be written: %1").arg(*failure);
            else if (!failure && !writer->lastSucceeded)
                qCInfo(lcApp).noquote() << QStringLiteral("the board snapshot is written again");
            writer->lastSucceeded = !failure;
        }
    });
}

void BoardStore::waitForWrites() const
{
    std::unique_lock lock(m_writer->mutex);
    m_writer->idle.wait(lock, [&] { return !m_writer->running; });
}

bool BoardStore::lastWriteSucceeded() const
{
    std::lock_guard lock(m_writer->mutex);
    return m_writer->lastSucceeded;
}

qint64 BoardStore::savesAsked() const
{
    std::lock_guard lock(m_writer->mutex);
    return m_writer->asked;
}

std::optional<Board> BoardStore::load() const
{
    waitForWrites();
    using Status = DurableFile::RegularRead::Status;
    const QString path = filePath();
    const DurableFile::RegularRead file = DurableFile::readRegular(path, maxSnapshotBytes);
    if (file.status == Status::notRegular || file.status == Status::tooLarge) {
        // Not a snapshot of ours: out of the way, so the next save can put one there.
        const auto aside = DurableFile::setAside(path);
        qCWarning(lcApp).noquote()
            << QStringLiteral("the board snapshot is %1; %2")
                   .arg(file.status == Status::notRegular
                            ? QStringLiteral("not a regular file")
                            : QStringLiteral("larger than %1 bytes").arg(maxSnapshotBytes),
                        aside ? QStringLiteral("kept it as %1").arg(QFileInfo(*aside).fileName())
                              : QStringLiteral("it could not be set aside"));
        return std::nullopt;
    }
    if (file.status != Status::read)
        return std::nullopt;
    try {
        return Wire::decode<Board>(file.bytes);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace quillet
