#pragma once

#include "core/support/date.h"
#include "wire_value.h"
#include "wire_writer.h"

#include <QJsonObject>
#include <QUuid>

#include <optional>
#include <vector>

namespace quillet {

// A print whose photo changes every hour. Which photo shows in an hour is a
// pure function of the hour, the number of photos and the item's id, so both
// Computers agree without talking: time is cut into rounds of as many hours as
// there are photos, each round shows every photo once in a freshly shuffled
// order, and a round never opens with the photo that closed the one before.
struct CarouselPayload {
    struct Photo {
        QUuid mediaId;
        std::optional<Date> takenAt;
        std::optional<double> aspect;

        QJsonObject toJson() const;
        // The same wire form written straight into bytes.
        void write(WireWriter &out) const;
        static Photo fromJson(const WireValue &json);

        friend bool operator==(const Photo &, const Photo &) = default;
    };

    static constexpr qsizetype maxPhotos = 30;
    static constexpr double hourLength = 3600;

    std::vector<Photo> photos;

    // Appends each photo in order unless the carousel is full or already holds
    // one with the same media id.
    void add(const std::vector<Photo> &newPhotos);

    // floor(seconds since 1970 ÷ 3600). Saturates at the 64-bit range (and
    // gives 0 for a time that is not a number) instead of casting out of range.
    static qint64 hour(Date at);
    // When the hour after `after`'s begins.
    static Date nextChange(Date after);
    // The position among `count` photos shown in `hour` for `seed`.
    static qsizetype index(qint64 hour, qsizetype count, const QUuid &seed);
    // The shuffled order of one round.
    static std::vector<qsizetype> order(qsizetype count, const QUuid &seed, qint64 round);

    // The photo of the hour of `at`; nothing for an empty carousel.
    std::optional<Photo> showing(Date at, const QUuid &seed) const;

    QJsonObject toJson() const;
    // The same wire form written straight into bytes.
    void write(WireWriter &out) const;
    static CarouselPayload fromJson(const WireValue &json);

    friend bool operator==(const CarouselPayload &, const CarouselPayload &) = default;
};

size_t qHash(const CarouselPayload::Photo &photo, size_t seed);
size_t qHash(const CarouselPayload &carousel, size_t seed);

} // namespace quillet
