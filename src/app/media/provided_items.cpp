/*
 * Turns dropped or pasted QMimeData into answers given through a callback. Pictures take two
 * steps: carriedPicture() copies what it needs while the QMimeData is still there, and
 * readPicture() later makes the bytes from that copy, touching nothing else, so it can run on a
 * pool thread. Every answer passes a QPointer check on the context first. pictures() runs image()
 * once per item and joins the answers through a shared counter.
 */
#include "provided_items.h"

#include "core/support/task_handle.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <variant>

namespace quillet::ProvidedItems {

namespace {

// What a drop carries, copied out of the QMimeData while it still exists.
struct Bytes {
    QByteArray data;
};
// Still to be encoded, which is slow enough to be left to readPicture() on a pool thread.
struct Bitmap {
    QImage image;
};
// Only the path is kept here; the file's size and content are looked at later, off the GUI thread.
struct LocalFile {
    QString path;
};
using Carried = std::variant<std::monostate, Bytes, Bitmap, LocalFile>;

// Tries encoded bytes, then an in-memory image, then a URL, and the first that gives something
// wins. The partition is stable: text/html, image/webp, image/png becomes image/png, text/html,
// image/webp.
Carried carriedPicture(const QMimeData &data)
{
    QStringList formats = data.formats();
    // The common encoded formats first, then any other image type.
    std::stable_partition(formats.begin(), formats.end(), [](const QString &format) {
        return format == QLatin1String("image/png") || format == QLatin1String("image/jpeg");
    });
    for (const QString &format : formats) {
        if (format.startsWith(QLatin1String("image/"))) {
            QByteArray bytes = data.data(format);
            // A format may be listed and yet give no bytes; the next one is tried then.
            if (!bytes.isEmpty())
                return Bytes{std::move(bytes)};
        }
    }
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull())
            return Bitmap{image};
    }
    // Only the first URL counts: a web address followed by a local file gives none.
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        if (!urls.isEmpty() && urls.first().isLocalFile())
            return LocalFile{urls.first().toLocalFile()};
    }
    return std::monostate{};
}

std::optional<QByteArray> readPicture(const Carried &carried)
{
    if (const auto *bytes = std::get_if<Bytes>(&carried))
        return bytes->data;
    if (const auto *bitmap = std::get_if<Bitmap>(&carried)) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, "png").write(bitmap->image))
            return std::nullopt;
        return png;
    }
    if (const auto *file = std::get_if<LocalFile>(&carried)) {
        // Sized before it is read: a huge file is never loaded into memory.
        const QFileInfo info(file->path);
        // A folder or a missing file is refused here too. Exactly 41,943,040 bytes still passes.
        if (!info.isFile() || info.size() > maxFileBytes)
            return std::nullopt;
        QFile picture(file->path);
        if (!picture.open(QIODevice::ReadOnly))
            return std::nullopt;
        // One byte more than the limit is asked for, so a file that grew after the size check
        // shows itself without being read whole.
        QByteArray bytes = picture.read(maxFileBytes + 1);
        if (bytes.size() > maxFileBytes)
            return std::nullopt; // grew while we looked
        return bytes;
    }
    return std::nullopt;
}

// Hands over a value that is already known by the same route as a slow answer. The lambda is
// mutable so that the value can be moved out.
template <class T> void deliverSoon(QObject *context, std::function<void(T)> then, T value)
{
    (void)spawn([context = QPointer<QObject>(context), then = std::move(then),
                 value = std::move(value)](CancellationToken) mutable -> QCoro::Task<> {
        if (context)
            then(std::move(value));
        co_return;
    });
}

} // namespace

void image(const QMimeData &data, QObject *context, std::function<void(std::optional<QByteArray>)> then)
{
    Carried carried = carriedPicture(data);
    // Nothing here needs encoding or a file, so no pool thread is used.
    if (std::holds_alternative<std::monostate>(carried) || std::holds_alternative<Bytes>(carried)) {
        deliverSoon<std::optional<QByteArray>>(context, std::move(then), readPicture(carried));
        return;
    }
    (void)spawn([context = QPointer<QObject>(context), then = std::move(then),
                 carried = std::move(carried)](CancellationToken) -> QCoro::Task<> {
        // Named, not a temporary inside co_await: GCC 12 may destroy such a temporary twice.
        auto reading = QtConcurrent::run([carried] { return readPicture(carried); });
        // The context may be destroyed during this wait, so it is tested after it, not before.
        auto bytes = co_await reading;
        if (context)
            then(std::move(bytes));
    });
}

void pictures(const std::vector<const QMimeData *> &items, QObject *context,
              std::function<void(std::vector<std::optional<QByteArray>>)> then)
{
    // Without items no answer would ever bring the counter to 0, so this case answers by itself.
    if (items.empty()) {
        deliverSoon<std::vector<std::optional<QByteArray>>>(context, std::move(then), {});
        return;
    }
    struct Gather {
        std::vector<std::optional<QByteArray>> pictures;
        size_t waiting = 0;
        std::function<void(std::vector<std::optional<QByteArray>>)> deliver;
    };
    auto gather = std::make_shared<Gather>();
    gather->pictures.resize(items.size());
    // The full count is set before the first read starts, so an early answer can't end the
    // gathering. With three items it goes 3, 2, 1, 0, and the last answer delivers.
    gather->waiting = items.size();
    gather->deliver = std::move(then);
    for (size_t slot = 0; slot < items.size(); ++slot) {
        // Each copy shares the one Gather and keeps it alive. The counter needs no lock, as the
        // answers come on the GUI thread.
        const auto answer = [gather, slot](std::optional<QByteArray> bytes) {
            gather->pictures[slot] = std::move(bytes);
            if (--gather->waiting == 0)
                gather->deliver(std::move(gather->pictures));
        };
        // A null item still has to answer, or the counter would never reach 0.
        if (items[slot])
            image(*items[slot], context, answer);
        else
            deliverSoon<std::optional<QByteArray>>(context, answer, std::nullopt);
    }
}

void text(const QMimeData &data, QObject *context, std::function<void(std::optional<QString>)> then)
{
    std::optional<QString> carried;
    if (data.hasText())
        carried = data.text();
    deliverSoon(context, std::move(then), std::move(carried));
}

} // namespace quillet::ProvidedItems
