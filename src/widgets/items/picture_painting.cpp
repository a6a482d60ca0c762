/*
 * Supplies the geometry, gradients, date conversion and image caches that picture faces paint
 * with. The geometry helpers only compute; callers do the clipping and drawing. The two caches
 * live in function statics, made on first use and shared by all callers, so keys from different
 * faces must not collide.
 */
#include "picture_painting.h"

#include "design/gui_color.h"
#include "design/soft_shadow.h"

#include <QCache>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillet::PicturePainting {

void paintPlaceholder(QPainter &painter, const QRectF &rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, toQColor(placeholderTop));
    gradient.setColorAt(1, toQColor(placeholderBottom));
    painter.fillRect(rect, gradient);
}

QRectF aspectFill(QSizeF imageSize, const QRectF &rect)
{
    if (imageSize.isEmpty())
        return rect;
    // A 400 by 300 image in a 200 by 200 rect becomes about 267 by 200 and sticks out 33 on the
    // left and right; aspectFit() would make it 200 by 150.
    const QSizeF size = imageSize.scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    QRectF placed(QPointF(), size);
    placed.moveCenter(rect.center());
    return placed;
}

QRectF aspectFit(QSizeF imageSize, const QRectF &rect)
{
    if (imageSize.isEmpty())
        return rect;
    const QSizeF size = imageSize.scaled(rect.size(), Qt::KeepAspectRatio);
    QRectF placed(QPointF(), size);
    placed.moveCenter(rect.center());
    return placed;
}

QLinearGradient diagonal(std::initializer_list<QGradientStop> stops)
{
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    for (const QGradientStop &stop : stops)
        gradient.setColorAt(stop.first, stop.second);
    return gradient;
}

std::optional<QDateTime> localDateTime(Date date)
{
    // Within about 270,000 years of 1970: far inside both the calendar's range
    // and a 64-bit millisecond count, so nothing below can overflow.
    constexpr double limit = 8.64e15;
    const double ms = std::floor(date.secondsSince1970 * 1000);
    // Written as a negated comparison so that NaN, which fails every comparison, is turned away
    // too.
    if (!(std::abs(ms) < limit))
        return std::nullopt;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return local;
}

struct ImageCache::Kept {
    QCache<QString, QImage> images; // costs in kilobytes
};

ImageCache::ImageCache(qsizetype kilobytes) : m_kept(std::make_unique<Kept>())
{
    m_kept->images.setMaxCost(kilobytes);
}

ImageCache::~ImageCache() = default;

QImage ImageCache::get(const QString &key, const std::function<QImage()> &make)
{
    if (const QImage *hit = m_kept->images.object(key))
        return *hit;
    QImage image = make();
    // Rounding down would make images under 1024 bytes free, so each costs at least 1.
    const qsizetype kilobytes = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
    // The cache owns the copy and deletes it at once if it exceeds the whole budget, so the local
    // image is returned, not the stored one.
    m_kept->images.insert(key, new QImage(image), kilobytes);
    return image;
}

LayerCache &keptFaces()
{
    // A board's worth of faces at two pixels a point (up to 1.8 MB each).
    static LayerCache cache(96, 128 * 1024 * 1024);
    return cache;
}

QImage cached(const QString &key, const std::function<QImage()> &make)
{
    // At most 48 MB of glows, shadows and sheens.
    static ImageCache cache(48 * 1024);
    return cache.get(key, make);
}

} // namespace quillet::PicturePainting
