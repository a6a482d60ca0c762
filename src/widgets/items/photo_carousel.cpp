/*
 * Draws one photo of a carousel at a time, chosen by the clock and the item's id, with its written
 * date over it. Painting, preloading and redraw timing ask the same payload for the photo of a
 * given hour, so they agree without sharing any mutable state. At the start of an hour the
 * previous photo cross-fades into the new one, and the time of the next redraw follows from
 * whether that fade is running. Pictures come from an optional reader; painting only looks them
 * up, and loading is left to the separate coroutine.
 */
#include "photo_carousel.h"

#include "media_images.h"
#include "picture_painting.h"

#include "core/model/board_constants.h"
#include "design/fonts.h"
#include "design/gui_color.h"
#include "design/soft_shadow.h"
#include "design/tokens.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet {

namespace {

constexpr double shadeRadius = 3;
constexpr double shadeDrop = 0.5;
// Frames of a running change: often enough for a smooth fade.
constexpr double turnFrame = 1.0 / 30.0;

Date hourStart(qint64 hour)
{
    return Date::fromSeconds(double(hour) * CarouselPayload::hourLength);
}

} // namespace

PhotoCarousel::PhotoCarousel(CarouselPayload carousel, QUuid id, const MediaImages *images)
    : m_carousel(std::move(carousel)), m_id(id), m_images(images)
{
}

QSizeF PhotoCarousel::blankSize()
{
    return BoardSpec::printSize(std::nullopt);
}

void PhotoCarousel::paintBlank(QPainter &painter, QSizeF size)
{
    PicturePainting::paintPlaceholder(painter, QRectF(QPointF(), size));
}

// Month names follow the system locale, but the order of the parts is fixed. A time with no local
// form gives an empty string, which makes the face leave the date out.
QString PhotoCarousel::writtenDate(Date takenAt)
{
    const std::optional<QDateTime> local = PicturePainting::localDateTime(takenAt);
    if (!local)
        return {};
    return QLocale::system().toString(*local, QStringLiteral("MMMM d, yyyy")).toLower();
}

std::optional<CarouselPayload::Photo> PhotoCarousel::photo(Date clock) const
{
    return m_carousel.showing(clock, m_id);
}

std::optional<CarouselPayload::Photo> PhotoCarousel::nextPhoto(Date clock) const
{
    const qint64 hour = CarouselPayload::hour(clock);
    // At the last representable hour, adding one would overflow, so the current photo stands in
    // for the next.
    if (hour == std::numeric_limits<qint64>::max())
        return photo(clock);
    return m_carousel.showing(hourStart(hour + 1), m_id);
}

// A result without `from` means no fade: motion is held, there are no photos, the fade's time is
// over, or both hours show the same photo.
PhotoCarousel::Turn PhotoCarousel::turn(const PaintContext &context) const
{
    if (context.reduceMotion || context.animationsPaused || m_carousel.photos.empty())
        return {};
    const qint64 hour = CarouselPayload::hour(context.now);
    if (hour == std::numeric_limits<qint64>::min())
        return {};
    const double elapsed = context.now.secondsSince(hourStart(hour));
    const double duration = DS::Carousel::turn.duration;
    // Written as a negation so that an elapsed time that is not a number also ends the fade.
    if (!(elapsed < duration))
        return {};
    const auto before = m_carousel.showing(hourStart(hour - 1), m_id);
    const auto now = photo(context.now);
    if (!before || !now || before->mediaId == now->mediaId)
        return {};
    return {before, DS::Carousel::turn.value(elapsed)};
}

// The payload and id are taken by value because the coroutine outlives its call when it suspends;
// `images` is a reference and must live until it finishes.
QCoro::Task<> PhotoCarousel::keep(MediaImages &images, CarouselPayload carousel, QUuid id, Date clock)
{
    const PhotoCarousel face(carousel, id, nullptr);
    const auto shown = face.photo(clock);
    if (!shown)
        co_return;
    const auto next = face.nextPhoto(clock);
    // Matching by media id spares a duplicate entry of a photo that is still needed. This runs
    // before the first load, so pictures no longer needed are given up before new ones are
    // requested.
    for (const CarouselPayload::Photo &photo : carousel.photos) {
        if (photo.mediaId != shown->mediaId && (!next || photo.mediaId != next->mediaId))
            images.forgetMedia(photo.mediaId);
    }
    // The visible photo loads first and does not wait for the one that follows it.
    co_await images.loadMedia(shown->mediaId);
    if (next)
        co_await images.loadMedia(next->mediaId);
}

void PhotoCarousel::paint(QPainter &painter, QSizeF size, const PaintContext &context) const
{
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    const QRectF rect(QPointF(), size);
    const auto shown = photo(context.now);
    if (!shown) {
        paintBlank(painter, size);
        painter.restore();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(rect, DS::Carousel::corner, DS::Carousel::corner);
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    const Turn change = turn(context);
    if (change.from && change.progress < 1) {
        // The old face fades out while the new one fades in over it.
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - change.progress));
        paintFace(painter, rect, *change.from);
        painter.restore();
        // Set after the restore, so it scales the caller's opacity and not the old face's: at
        // progress 0.25 the old face has 0.75 of it and the new one 0.25.
        painter.setOpacity(painter.opacity() * change.progress);
    }
    paintFace(painter, rect, *shown);
    painter.restore();

    // The clip is gone by now, so the rims are drawn whole. The inset of half a point keeps the
    // one-point light line inside the edge, with its corner radius reduced to match.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(Rgba::white(0.35)), 1));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), DS::Carousel::corner - 0.5,
                            DS::Carousel::corner - 0.5);
    painter.setPen(QPen(toQColor(Rgba::black(0.12)), 0.5));
    painter.drawPath(shape);
    painter.restore();
}

void PhotoCarousel::paintFace(QPainter &painter, const QRectF &rect,
                              const CarouselPayload::Photo &photo) const
{
    const QImage picture = m_images ? m_images->media(photo.mediaId) : QImage();
    if (picture.isNull())
        PicturePainting::paintPlaceholder(painter, rect);
    else
        painter.drawImage(PicturePainting::aspectFill(picture.size(), rect), picture);
    if (!photo.takenAt)
        return;

    const QString text = writtenDate(*photo.takenAt);
    if (text.isEmpty())
        return;
    const QFont font = DS::body(DS::Carousel::dateSize, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QPointF baseline(rect.left() + dateInsetX, rect.top() + dateInsetY + metrics.ascent());

    // The shade under the date: the text blurred, dropped half a point.
    const QTransform device = painter.deviceTransform();
    // The root of the determinant is the scale even when the item is turned: doubling both axes
    // gives 4, hence 2. The clamp bounds the size of the shade image.
    const double scale = std::clamp(std::sqrt(std::abs(device.determinant())), 0.25, 8.0);
    const double margin = 3 * SoftShadow::sigmaFor(shadeRadius) + 2;
    // The bounds are relative to the baseline, so their top is usually negative; the image is
    // drawn shifted by that corner, and the same corner places it back under the text.
    const QRectF area = metrics.boundingRect(text).adjusted(-margin, -margin, margin, margin);
    const QString key = QStringLiteral("carousel-date/%1/%2").arg(text).arg(scale, 0, 'g', 6);
    const QImage shade = PicturePainting::cached(key, [&] {
        QImage image(QSize(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale))),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.scale(scale, scale);
            p.translate(-area.topLeft());
            p.setFont(font);
            p.setPen(toQColor(DS::Carousel::dateShade));
            p.drawText(QPointF(0, 0), text);
        }
        SoftShadow::blur(image, SoftShadow::sigmaFor(shadeRadius) * scale);
        image.setDevicePixelRatio(scale);
        return image;
    });
    painter.drawImage(QRectF(baseline + area.topLeft() + QPointF(0, shadeDrop), area.size()), shade);
    painter.setFont(font);
    painter.setPen(toQColor(DS::Carousel::dateInk));
    painter.drawText(baseline, text);
}

// Fewer than two photos never need a redraw. With motion held no fade is reported, so only the
// payload's own next change is scheduled.
std::optional<Date> PhotoCarousel::nextChange(const PaintContext &context) const
{
    if (m_carousel.photos.size() < 2)
        return std::nullopt;
    const Turn change = turn(context);
    if (change.from && change.progress < 1)
        return context.now.addingSeconds(turnFrame);
    return CarouselPayload::nextChange(context.now);
}

} // namespace quillet
