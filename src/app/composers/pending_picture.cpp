/*
 * Probes a picture's bytes with an image reader and wraps them, unchanged, with a new id.
 */
#include "pending_picture.h"

#include <QBuffer>
#include <QImageReader>

namespace quillet {

std::optional<PendingPicture> PendingPicture::make(QByteArray data, QPointF centre)
{
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    if (!reader.canRead() || reader.format().isEmpty() || reader.imageCount() == 0 ||
        !reader.size().isValid())
        return std::nullopt;
    // The buffer works on the local data itself, so it is closed before the bytes are moved away.
    buffer.close();
    return PendingPicture{QUuid::createUuid(), std::move(data), centre};
}

} // namespace quillet
