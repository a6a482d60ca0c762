/*
 * Moves pictures between the server, the cache files and decoded images. A lookup tries the cache
 * first and then the network, and both ways end in the same decoder, so bytes that do not decode
 * are neither returned nor cached. The leading bytes alone decide whether a picture is treated as
 * PNG or JPEG, which keeps the cache extension and the upload's content type in agreement.
 * Shrinking a picture for the board is a separate chain of decoding, scaling, flattening and JPEG
 * encoding.
 */
#include "media_store.h"

#include "core/protocol/quillet_core_error.h"
#include "core/support/http_request.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <libexif/exif-data.h>

#include <memory>

namespace quillet {

namespace {

// The explicit length makes this exactly the four signature bytes, without the literal's
// terminating zero.
const QByteArray pngSignature("\x89\x50\x4E\x47", 4);

struct ExifDataRelease {
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

} // namespace

bool MediaStore::isPNG(const QByteArray &bytes)
{
    return bytes.startsWith(pngSignature);
}

QByteArray MediaStore::contentType(const QByteArray &bytes)
{
    // Whatever is not PNG is labelled JPEG; nothing checks that it is one.
    return isPNG(bytes) ? QByteArrayLiteral("image/png") : QByteArrayLiteral("image/jpeg");
}

std::optional<QString> MediaStore::cachedFile(const AppPaths &paths, const QUuid &mediaId)
{
    // A QUuid only ever names a file in its strict lowercase form; the null id
    // is no picture.
    if (mediaId.isNull())
        return std::nullopt;
    // false asks for the JPEG path and true for the PNG path, so the JPEG wins when both exist.
    for (const bool png : {false, true}) {
        const QString path = paths.media(mediaId, png);
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<QImage> MediaStore::cachedImage(const AppPaths &paths, const QUuid &mediaId)
{
    const auto path = cachedFile(paths, mediaId);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    // The size is tested before reading, so an oversized file is never loaded into memory.
    if (file.size() > maxPictureBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll());
}

bool MediaStore::writeCache(const AppPaths &paths, const QUuid &mediaId, const QByteArray &bytes)
{
    if (mediaId.isNull())
        return false;
    paths.ensureDirectories();
    // QSaveFile writes to a temporary file and replaces the target at commit, so a reader on
    // another thread never finds a half-written picture. A short write skips the commit and leaves
    // the earlier file as it was.
    QSaveFile file(paths.media(mediaId, isPNG(bytes)));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

std::optional<QImage> MediaStore::decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // Applies the stored orientation, without which a photo taken with the camera turned would
    // come out on its side.
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return image;
}

QCoro::Task<std::optional<QImage>> MediaStore::image(QUuid mediaId) const
{
    if (mediaId.isNull())
        co_return std::nullopt;
    // The pool lambdas capture this copy rather than the object, so they do not depend on its
    // lifetime.
    const AppPaths cache = paths;
    // Futures are named, never temporaries inside co_await: GCC 12 may destroy
    // such a temporary twice.
    auto reading = QtConcurrent::run([cache, mediaId] { return cachedImage(cache, mediaId); });
    auto cached = co_await reading;
    if (cached)
        co_return cached;
    if (!network)
        co_return std::nullopt;

    HttpRequest request = HttpRequest::withBearer("GET", endpoints.media(mediaId), authorization);
    // The cap matches the one for cached files, so a download that was accepted can also be read
    // back from the cache.
    request.maxBodySize = maxPictureBytes;
    request.timeoutMs = timeoutMs;
    HttpAnswer answer;
    try {
        answer = co_await sendHttpRequest(*network, std::move(request));
    } catch (const std::exception &) {
        // No answer, or a body over the cap: no picture, nothing cached.
        co_return std::nullopt;
    }
    if (!answer.status || *answer.status < 200 || *answer.status > 299)
        co_return std::nullopt;
    const QByteArray body = answer.body;
    // Decoding comes before the write so that an error page sent with a 2xx status never takes the
    // picture's place in the cache. The original bytes are stored, not a new encoding, so nothing
    // is lost in quality.
    auto decoding = QtConcurrent::run([cache, mediaId, body]() -> std::optional<QImage> {
        auto decoded = decode(body);
        if (decoded)
            writeCache(cache, mediaId, body); // a failed write still answers the picture
        return decoded;
    });
    auto image = co_await decoding;
    co_return image;
}

QCoro::Task<> MediaStore::upload(QByteArray bytes, QUuid mediaId) const
{
    HttpRequest request = HttpRequest::withBearer("PUT", endpoints.media(mediaId), authorization);
    // The type is read from the bytes before the next line moves them away.
    request.header("Content-Type", contentType(bytes));
    request.body = std::move(bytes);
    request.timeoutMs = timeoutMs;
    const HttpAnswer answer = co_await sendHttpRequest(*network, std::move(request));
    if (answer.status && (*answer.status < 200 || *answer.status > 299))
        throw QuilletCoreError::badServerResponse(*answer.status);
}

std::optional<Date> MediaStore::captureDate(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // The unique_ptr gives the EXIF data back on each return path; the entry below points into it
    // and must not outlive it.
    const std::unique_ptr<ExifData, ExifDataRelease> exif(exif_data_new_from_data(
        reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<unsigned int>(bytes.size())));
    if (!exif)
        return std::nullopt;
    ExifEntry *entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data)
        return std::nullopt;
    QByteArray text(reinterpret_cast<const char *>(entry->data), static_cast<qsizetype>(entry->size));
    // EXIF text carries a terminating zero that counts towards its size. Left in, it would be part
    // of the string and the date format would not match.
    const qsizetype end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    const QDateTime taken =
        QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!taken.isValid())
        return std::nullopt;
    // Date takes seconds, so 1500 milliseconds become 1.5.
    return Date::fromSeconds(static_cast<double>(taken.toMSecsSinceEpoch()) / 1000.0);
}

std::optional<QImage> MediaStore::onWhite(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return std::nullopt;
    // The painter measures in logical units. With equal ratios a 200 pixel wide image at ratio 2
    // is drawn 100 units wide and fills the 200 pixels of the target exactly.
    flat.setDevicePixelRatio(image.devicePixelRatio());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return flat;
}

std::optional<QByteArray> MediaStore::downscaledJPEG(const QByteArray &bytes, double quality)
{
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    // Shrinking while decoding (the JPEG reader scales in the DCT) keeps a
    // large photo from ever being held at full size. The bound is square, so
    // it holds whichever way the orientation turns the picture.
    const QSize stored = reader.size();
    // A stored size of 4000 x 3000 becomes 1600 x 1200, while 1200 x 900 is left alone because
    // scaling would enlarge it. An unknown size is invalid and skips this step.
    if (stored.isValid() && (stored.width() > boardMaxPixels || stored.height() > boardMaxPixels))
        reader.setScaledSize(stored.scaled(boardMaxPixels, boardMaxPixels, Qt::KeepAspectRatio));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    // Catches pictures whose size the reader could not tell beforehand and which were therefore
    // decoded in full.
    if (image.width() > boardMaxPixels || image.height() > boardMaxPixels)
        image = image.scaled(boardMaxPixels, boardMaxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG has no alpha channel, so transparency has to be resolved before encoding.
    const auto flat = onWhite(image);
    if (!flat)
        return std::nullopt;
    QByteArray out;
    QBuffer output(&out);
    if (!output.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&output, "jpeg");
    // The writer takes 0 to 100: 0.82 becomes 82, and values outside 0 to 1 are clamped.
    writer.setQuality(qBound(0, qRound(quality * 100), 100));
    if (!writer.write(*flat))
        return std::nullopt;
    return out;
}

} // namespace quillet
