/*
 * Uploads pictures in the background and keeps a list on disk of those the server may not have
 * yet. An id is in flight while its first upload runs and becomes unsent if that fails; a later
 * send that refers to it tries again from the cached file. The list is written from both sets
 * after each change, so an upload cut short by the application ending is found as unsent at the
 * next start.
 */
#include "picture_uploads.h"

#include "core/model/wire.h"
#include "core/outbox/durable_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace quillet {

namespace {

QString listPath(const AppPaths &paths)
{
    return QDir(paths.root).filePath(PictureUploads::listFileName);
}

QSet<QUuid> readList(const QString &path)
{
    QSet<QUuid> ids;
    // The list is a few dozen ids; anything far larger is not ours. Read at
    // start, so it must never block on a FIFO or device put in its place.
    const DurableFile::RegularRead file = DurableFile::readRegular(path, 1024 * 1024);
    if (file.status != DurableFile::RegularRead::Status::read)
        return ids;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes);
    for (const QJsonValue &value : document.array()) {
        // Entries that do not parse, and the null id, are skipped one by one, so a damaged entry
        // does not cost the others. Broken JSON gives an empty array and thus an empty set.
        if (const auto id = Wire::parseUuid(value.toString()); id && !id->isNull())
            ids.insert(*id);
    }
    return ids;
}

} // namespace

// The list is read through m_paths because the parameter has already been moved from, so m_paths
// has to be initialized before m_unsent.
PictureUploads::PictureUploads(AppPaths paths, StoreProvider store, QObject *parent)
    : QObject(parent), m_paths(std::move(paths)), m_store(std::move(store)),
      m_unsent(readList(listPath(m_paths)))
{
    // One thread makes the list writes run in the order they were queued; with more, an older list
    // could land last and overwrite a newer one.
    m_writer.setMaxThreadCount(1);
}

PictureUploads::~PictureUploads()
{
    for (const auto &upload : m_uploads)
        upload.cancel();
    // Lets queued list writes finish, so the last known state reaches the disk.
    m_writer.waitForDone();
}

void PictureUploads::waitForList()
{
    m_writer.waitForDone();
}

void PictureUploads::rememberList()
{
    QStringList ids;
    for (const QUuid &id : m_unsent + m_inFlight)
        ids.append(Wire::uuidText(id));
    // A QSet has no fixed order; sorting gives the same text for the same ids.
    ids.sort();
    // The text is built here on the calling thread, so the writer never touches the sets while
    // they change.
    const QByteArray text = QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact);
    (void)QtConcurrent::run(&m_writer, [paths = m_paths, text] {
        paths.ensureDirectories();
        QSaveFile file(listPath(paths));
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
            file.commit();
    });
}

void PictureUploads::uploadPicture(QByteArray bytes, QUuid mediaId)
{
    const auto store = m_store ? m_store() : std::nullopt;
    if (!store) {
        m_unsent.insert(mediaId);
        rememberList();
        return;
    }
    // The id is recorded before the upload starts, so the file already names it should the
    // application end midway.
    m_inFlight.insert(mediaId);
    rememberList();
    // Finished tasks are dropped here, otherwise the list would grow with each picture.
    std::erase_if(m_uploads, [](const TaskHandle<> &task) { return task.isFinished(); });
    m_uploads.push_back(spawn([self = QPointer<PictureUploads>(this), store = *store,
                               bytes = std::move(bytes), mediaId](CancellationToken) -> QCoro::Task<> {
        bool uploaded = false;
        try {
            co_await store.upload(bytes, mediaId);
            uploaded = true;
        } catch (const std::exception &) {
            // Remembered below for the next send that refers to it.
        }
        // The object may have been destroyed during the upload, so its members are touched only
        // after this test.
        if (!self)
            co_return;
        self->m_inFlight.remove(mediaId);
        if (!uploaded)
            self->m_unsent.insert(mediaId);
        self->rememberList();
    }));
}

QCoro::Task<> PictureUploads::uploadUnsentPictures(std::vector<Op> ops)
{
    const QPointer<PictureUploads> self(this);
    const auto store = m_store ? m_store() : std::nullopt;
    if (!store || m_unsent.isEmpty())
        co_return;
    // The ids are gathered first, in the order of the ops. For A, A, B the second A is skipped
    // once the first was sent, but tried again if it failed.
    std::vector<QUuid> ids;
    for (const Op &op : ops) {
        if (const auto *upsert = op.asUpsert()) {
            for (const QUuid &id : upsert->item.payload.mediaIds())
                ids.push_back(id);
        }
    }
    for (const QUuid &id : ids) {
        // The membership is tested just before each upload: an earlier one of
        // this run may have sent the same picture.
        if (!self || !self->m_unsent.contains(id))
            continue;
        const auto file = MediaStore::cachedFile(self->m_paths, id);
        // Without a cached file there is nothing to send; the id stays in the list.
        if (!file)
            continue;
        const QString path = *file;
        // Named, not a temporary inside co_await: GCC 12 may destroy such a temporary twice.
        auto reading = QtConcurrent::run([path]() -> std::optional<QByteArray> {
            QFile picture(path);
            if (picture.size() > MediaStore::maxPictureBytes || !picture.open(QIODevice::ReadOnly))
                return std::nullopt;
            return picture.readAll();
        });
        const std::optional<QByteArray> bytes = co_await reading;
        // The pointer is tested again after each wait, since the object can go away while the file
        // is read or sent.
        if (!bytes || !self)
            continue;
        try {
            co_await store->upload(*bytes, id);
        } catch (const std::exception &) {
            continue; // stays unsent
        }
        if (self) {
            self->m_unsent.remove(id);
            // Written after each success rather than once at the end, so an interrupted run does
            // not send the finished pictures again.
            self->rememberList();
        }
    }
}

} // namespace quillet
