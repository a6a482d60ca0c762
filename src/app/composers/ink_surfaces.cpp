/*
 * Decides whether a point on an item takes ink by looking it up in a shrunken alpha copy of the
 * sticker's picture. The picture comes through a callback, and the copy is cached by media id, so
 * later questions about that id no longer ask for the picture.
 */
#include "ink_surfaces.h"

#include "widgets/support/board_image_store.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillet {

InkSurfaces::InkSurfaces(MediaImages images) : m_images(std::move(images)) {}

InkSurfaces::InkSurfaces(const BoardImageStore &store)
    : InkSurfaces([&store](const QUuid &mediaId) { return store.imageForMedia(mediaId).value_or(QImage()); })
{
}

std::optional<InkSurfaces::Silhouette> InkSurfaces::silhouette(const QUuid &mediaId)
{
    if (const auto found = m_silhouettes.constFind(mediaId); found != m_silhouettes.constEnd())
        return *found;
    const QImage picture = m_images ? m_images(mediaId) : QImage();
    if (picture.isNull())
        return std::nullopt;
    // Never enlarged, and the height follows the width: 1000 x 500 becomes 256 x 128.
    const int width = std::min(picture.width(), widest);
    const int height =
        std::max(1, int(double(picture.height()) * double(width) / double(std::max(picture.width(), 1))));
    if (width < 1)
        return std::nullopt;
    QImage alpha(width, height, QImage::Format_Alpha8);
    if (alpha.isNull())
        return std::nullopt;
    // A new QImage holds undefined bytes, and the picture is blended over them, so they must be
    // cleared first.
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, width, height), picture);
    }
    Silhouette silhouette{width, height, {}};
    silhouette.alpha.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        // Only the row's real pixels are copied, without QImage's padding, so that isOn can index
        // by row * width + column.
        const uchar *row = alpha.constScanLine(y);
        silhouette.alpha.insert(silhouette.alpha.end(), row, row + width);
    }
    m_silhouettes.insert(mediaId, silhouette);
    return silhouette;
}

bool InkSurfaces::isOn(const BoardItem &item, QPointF point)
{
    const StickerPayload *sticker = item.payload.sticker();
    if (!sticker)
        return true;
    const std::optional<Silhouette> shape = silhouette(sticker->mediaId);
    // While the picture is not there, the whole sticker takes ink.
    if (!shape)
        return true;
    // A sticker's size does not depend on the time.
    const QSizeF size = item.size(Date{});
    // Truncated toward zero: a column of −0.64 is column 0.
    const double column = std::trunc(shape->width * (point.x() / std::max(1.0, size.width())));
    const double row = std::trunc(shape->height * (point.y() / std::max(1.0, size.height())));
    // Written as a negated test so that NaN also fails; it keeps the index below within the alpha
    // values. With a 256 x 128 silhouette on a 200 x 100 sticker, the point (50, 25) is column 64,
    // row 32, index 8256.
    if (!(column >= 0 && row >= 0 && column < shape->width && row < shape->height))
        return false;
    return shape->alpha[size_t(row) * size_t(shape->width) + size_t(column)] > 128;
}

} // namespace quillet
