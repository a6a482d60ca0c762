#pragma once

#include "core/support/cancellation.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace quillet {

// Fetches a record's cover for the board's image store. The URL comes from
// the other person's computer, so only http(s) is ever asked for (a local
// file, a resource or inline data is refused before any request), redirects
// stay within the cover's origin, the body may not pass a size cap, and the picture
// is decoded off the main thread with an allocation limit, scaled down to at
// most `maxSide` pixels. Any failure answers nothing.
namespace ArtworkDownload {

inline constexpr qint64 maxBytes = 8 * 1024 * 1024;
inline constexpr int maxSide = 640;

QCoro::Task<std::optional<QImage>> fetch(QNetworkAccessManager &network, QUrl url, qint64 byteCap = maxBytes,
                                         CancellationToken token = {});

// Decodes `bytes` as a picture scaled to fit `maxSide`; none when it is not one.
std::optional<QImage> decode(const QByteArray &bytes, int side = maxSide);

} // namespace ArtworkDownload
} // namespace quillet
