#include "board_store.h"

#include "core/model/wire.h"
#include "core/outbox/durable_file.h"
#include "core/support/failure_sentence.h"
#include "core/support/file_owners.h"
#include "core/support/logging.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

namespace quillet {

struct BoardStore::Writer {
    std::mutex mutex;
    std::condition_variable idle;
    std::optional<Board> waiting;
    // Reads asked, answered once no save waits.
    std::vector<std::shared_ptr<QPromise<std::optional<Board>>>> reads;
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
    static FileOwners<Writer> writers;
    return writers.ownerOf(path, [] { return std::make_shared<Writer>(); });
}

void BoardStore::save(Board board) const
{
    std::lock_guard lock(m_writer->mutex);
    ++m_writer->asked;
    m_writer->waiting = std::move(board);
    startWorker();
}

QCoro::Task<std::optional<Board>> BoardStore::load() const
{
    auto promise = std::make_shared<QPromise<std::optional<Board>>>();
    QFuture<std::optional<Board>> reading = promise->future();
    promise->start();
    {
        std::lock_guard lock(m_writer->mutex);
        m_writer->reads.push_back(std::move(promise));
        startWorker();
    }
    co_await reading;
    co_return reading.isResultReadyAt(0) ? reading.result() : std::nullopt;
}

std::optional<Board> BoardStore::loadNow() const
{
    waitForWrites();
    return read(filePath());
}

void BoardStore::startWorker() const
{
    if (m_writer->running)
        return; // the running worker takes what was asked next
    m_writer->running = true;
    // A pool of the board files' own: a session's board is read while the
    // shared pool may be busy with pictures for long.
    static QThreadPool pool;
    pool.start([writer = m_writer, paths = m_paths, path = filePath()] {
        for (;;) {
            std::optional<Board> next;
            std::vector<std::shared_ptr<QPromise<std::optional<Board>>>> reads;
            {
                std::lock_guard lock(writer->mutex);
                if (!writer->waiting && writer->reads.empty()) {
                    writer->running = false;
                    writer->idle.notify_all();
                    return;
                }
                // A save first: a read asked with one waiting sees it.
                if (writer->waiting) {
                    next = std::move(writer->waiting);
                    writer->waiting.reset();
                } else {
                    reads = std::exchange(writer->reads, {});
                }
            }
            if (!next) {
                const std::optional<Board> board = read(path);
                for (const auto &reading : reads) {
                    reading->addResult(board);
                    reading->finish();
                }
                continue;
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

std::optional<Board> BoardStore::read(const QString &path)
{
    using Status = DurableFile::RegularRead::Status;
    // Only this user's own file, never through a link: a board another user
    // put there, or a link to one elsewhere, would be shown as ours and
    // copied into our own board file with the next save.
    const DurableFile::RegularRead file = DurableFile::readOwnRegular(path, maxSnapshotBytes);
    if (file.status == Status::notRegular || file.status == Status::tooLarge ||
        file.status == Status::foreign) {
        // Not a snapshot of ours: out of the way, so the next save can put
        // one there; set aside, never deleted.
        const auto aside = DurableFile::setAside(path);
        QString what;
        if (file.status == Status::notRegular)
            what = QStringLiteral("not a regular file");
        else if (file.status == Status::foreign)
            what = QStringLiteral("another user's file");
        else
            what = QStringLiteral("larger than %1 bytes").arg(maxSnapshotBytes);
        qCWarning(lcApp).noquote()
            << QStringLiteral("the board snapshot is %1; %2")
                   .arg(what, aside ? QStringLiteral("kept it as %1").arg(QFileInfo(*aside).fileName())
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
