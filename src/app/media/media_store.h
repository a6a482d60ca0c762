#pragma once

#include "app/support/app_paths.h"
#include "core/protocol/couple_endpoints.h"
#include "core/support/date.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QUuid>

#include <optional>

class QNetworkAccessManager;

namespace quillet {

// The couple's pictures on the board's server and in this computer's media
// cache, plus the picture operations placing a picture uses. A value made
// afresh from the current token for each use; its network calls run on the
// calling thread's event loop, with decoding and file work on the thread pool.
struct MediaStore {
    // Board pictures: JPEG at this quality, at most this many pixels on the
    // longer side.
    static constexpr double boardQuality = 0.82;
    static constexpr int boardMaxPixels = 1600;
    // Larger downloads (and dropped files) are no picture of ours.
    static constexpr qint64 maxPictureBytes = 40 * 1024 * 1024;
    static constexpr int timeoutMs = 60 * 1000;

    CoupleEndpoints endpoints;
    QString authorization; // the "Authorization" header's value
    QNetworkAccessManager *network = nullptr;
    AppPaths paths;

    // The picture from the cache, else downloaded (and then cached unchanged);
    // none for any failure. Never throws.
    QCoro::Task<std::optional<QImage>> image(QUuid mediaId) const;
    // PUT of the bytes under the id. Throws TransportError for no answer and
    // QuilletCoreError::badServerResponse for a status outside 2xx.
    QCoro::Task<> upload(QByteArray bytes, QUuid mediaId) const;

    // ---- the cache (safe on any thread) ----
    // The "jpg" file of the id when it exists, else the "png" one; none for a
    // null id.
    static std::optional<QString> cachedFile(const AppPaths &paths, const QUuid &mediaId);
    // The first existing file of the two, decoded (upright); none when it does
    // not decode.
    static std::optional<QImage> cachedImage(const AppPaths &paths, const QUuid &mediaId);
    // Writes the bytes as the id's cache file (extension by signature); false
    // when the write failed.
    static bool writeCache(const AppPaths &paths, const QUuid &mediaId, const QByteArray &bytes);
    static bool isPNG(const QByteArray &bytes);
    static QByteArray contentType(const QByteArray &bytes);

    // ---- picture operations (synchronous, safe on any thread) ----
    // The EXIF date-time of capture read in this computer's time zone.
    static std::optional<Date> captureDate(const QByteArray &bytes);
    // An opaque image: the same one when it has no alpha, else drawn on white.
    static std::optional<QImage> onWhite(const QImage &image);
    // Decoded at its orientation, shrunk to boardMaxPixels on the longer side
    // while decoding, flattened on white, written as one JPEG.
    static std::optional<QByteArray> downscaledJPEG(const QByteArray &bytes, double quality);
    // Decodes picture bytes upright; none when they are no picture.
    static std::optional<QImage> decode(const QByteArray &bytes);
};

} // namespace quillet
