#pragma once

#include "item_face.h"

#include "core/model/carousel_payload.h"

#include <QCoro/QCoroTask>
#include <QUuid>

namespace quillet {

class MediaImages;

// The face of a carousel: one of its photos per hour, in an order shuffled
// for each carousel, with the day it was taken written at its top left. On
// the hour the old photo fades out while the new one fades in.
class PhotoCarousel : public ItemFace {
public:
    static constexpr double dateInsetX = 18;
    static constexpr double dateInsetY = 15;

    PhotoCarousel(CarouselPayload carousel, QUuid id, const MediaImages *images);

    // The face of a carousel without photos, and its size (a print with no aspect).
    static QSizeF blankSize();
    static void paintBlank(QPainter &painter, QSizeF size);
    // "MMMM d, yyyy" in the local calendar and time zone, lower-cased.
    static QString writtenDate(Date takenAt);

    // The photo shown at `clock` (an hour that begins exactly at `clock`
    // counts as the new one); none for an empty carousel.
    std::optional<CarouselPayload::Photo> photo(Date clock) const;
    // The photo of the hour after `clock`'s hour.
    std::optional<CarouselPayload::Photo> nextPhoto(Date clock) const;
    // How far the change to this hour's photo has come at `clock` (1 when it
    // is done or nothing changed this hour), and the photo it comes from.
    struct Turn {
        std::optional<CarouselPayload::Photo> from;
        double progress = 1;
    };
    Turn turn(const PaintContext &context) const;

    // Keeps this and the next hour's pictures in the store and drops the rest:
    // forgets every other photo first, then loads the shown picture, then the
    // next hour's. Nothing for an empty carousel.
    static QCoro::Task<> keep(MediaImages &images, CarouselPayload carousel, QUuid id, Date clock);

    void paint(QPainter &painter, QSizeF size, const PaintContext &context) const override;
    std::optional<Date> nextChange(const PaintContext &context) const override;

private:
    void paintFace(QPainter &painter, const QRectF &rect, const CarouselPayload::Photo &photo) const;

    CarouselPayload m_carousel;
    QUuid m_id;
    const MediaImages *m_images;
};

} // namespace quillet
