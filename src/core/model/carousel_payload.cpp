/*
 * Chooses which photo a carousel shows in a given hour, and encodes, decodes and hashes the photo
 * list. showing turns the time into an hour number and index turns that into a photo: hours are
 * grouped into rounds as long as the photo count, and order shuffles the photos anew for each
 * round. The choice depends only on the hour, the count and the seed, so no state is kept between
 * calls.
 */
#include "carousel_payload.h"

#include "seeded_random.h"
#include "value_hash.h"
#include "wire.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet {

namespace {

// Floor division of whole numbers. The hour's round is the floor of h ÷ n; for
// every hour a date can hold this equals the floor of the double quotient,
// and it stays exact (and in bounds) beyond that.
qint64 floorDiv(qint64 h, qint64 n)
{
    // C++ division rounds toward zero, so a negative inexact quotient is lowered by one: -1 ÷ 3
    // gives q = 0 with remainder -1, hence -1.
    const qint64 q = h / n;
    return (h % n != 0 && ((h < 0) != (n < 0))) ? q - 1 : q;
}

} // namespace

QJsonObject CarouselPayload::Photo::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("mediaId"), Wire::uuid(mediaId));
    if (takenAt)
        object.insert(QLatin1StringView("takenAt"), Wire::date(*takenAt));
    if (aspect)
        object.insert(QLatin1StringView("aspect"), Wire::number(*aspect));
    return object;
}

CarouselPayload::Photo CarouselPayload::Photo::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    Photo photo;
    photo.mediaId = object.uuid(QLatin1StringView("mediaId"));
    photo.takenAt = object.optionalDate(QLatin1StringView("takenAt"));
    photo.aspect = object.optionalNumber(QLatin1StringView("aspect"));
    return photo;
}

void CarouselPayload::add(const std::vector<Photo> &newPhotos)
{
    for (const Photo &photo : newPhotos) {
        if (static_cast<qsizetype>(photos.size()) >= maxPhotos)
            return;
        // The check runs against the growing list, so a repeat within newPhotos is dropped too.
        // The photo already held stays, with its own date and aspect.
        const bool present = std::any_of(photos.begin(), photos.end(),
                                         [&photo](const Photo &p) { return p.mediaId == photo.mediaId; });
        if (!present)
            photos.push_back(photo);
    }
}

qint64 CarouselPayload::hour(Date at)
{
    const double hours = std::floor(at.secondsSince1970 / hourLength);
    if (std::isnan(hours))
        return 0;
    if (auto whole = Wire::exactInt64(hours))
        return *whole;
    // Hours beyond the 64-bit range, infinite ones included, stick to the nearest limit.
    return hours < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

Date CarouselPayload::nextChange(Date after)
{
    // A time exactly on an hour boundary gives the following boundary. The hour becomes a double
    // before 1 is added, as the integer sum would overflow at the largest hour.
    return Date{(static_cast<double>(hour(after)) + 1) * hourLength};
}

std::vector<qsizetype> CarouselPayload::order(qsizetype count, const QUuid &seed, qint64 round)
{
    std::vector<qsizetype> result(static_cast<std::size_t>(std::max<qsizetype>(count, 0)));
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<qsizetype>(i);
    if (result.size() < 2)
        return result;
    SeededRandom random(seed, round);
    // Fisher–Yates shuffle from the back: position i swaps with a random position from 0 to i.
    // Changing the direction or the draws would change the photo sequence of existing carousels.
    for (std::size_t i = result.size() - 1; i >= 1; --i) {
        const std::size_t j = static_cast<std::size_t>(random.next() % (i + 1));
        std::swap(result[i], result[j]);
    }
    return result;
}

qsizetype CarouselPayload::index(qint64 hour, qsizetype count, const QUuid &seed)
{
    if (count < 2)
        return 0;
    // Two photos simply alternate by the hour's parity, and the last bit of the seed picks which
    // one has the even hours. The cast keeps the parity of negative hours.
    if (count == 2) {
        const quint8 last = static_cast<quint8>(seed.toRfc4122().at(15));
        return static_cast<qsizetype>((static_cast<quint64>(hour) & 1) ^ (last & 1));
    }
    const qint64 n = count;
    const qint64 round = floorDiv(hour, n);
    std::vector<qsizetype> current = order(count, seed, round);
    // round - 1 cannot overflow: the round of any hour is at least INT64_MIN ÷ 3.
    const std::vector<qsizetype> previous = order(count, seed, round - 1);
    // Keeps the last photo of one round from opening the next. previous is compared without its
    // own swap, which is sound because with three or more photos the swap touches only the first
    // two places and leaves the last alone.
    if (current.front() == previous.back())
        std::swap(current[0], current[1]);
    // Hour 7 with 3 photos is round 2, position 1; hour -1 is round -1, where the remainder -1
    // becomes position 2, the last.
    qint64 position = hour % n; // hour - round × n, without forming round × n
    if (position < 0)
        position += n;
    return current[static_cast<std::size_t>(position)];
}

std::optional<CarouselPayload::Photo> CarouselPayload::showing(Date at, const QUuid &seed) const
{
    if (photos.empty())
        return std::nullopt;
    const qsizetype count = static_cast<qsizetype>(photos.size());
    return photos[static_cast<std::size_t>(index(hour(at), count, seed))];
}

QJsonObject CarouselPayload::toJson() const
{
    QJsonArray array;
    for (const Photo &photo : photos)
        array.append(photo.toJson());
    return QJsonObject{{QStringLiteral("photos"), array}};
}

CarouselPayload CarouselPayload::fromJson(const WireValue &json)
{
    CarouselPayload carousel;
    for (const WireValue &photo : json.toObject().array(QLatin1StringView("photos")))
        carousel.photos.push_back(Photo::fromJson(photo));
    return carousel;
}

size_t qHash(const CarouselPayload::Photo &photo, size_t seed)
{
    size_t h = ::qHash(photo.mediaId, seed);
    h = ValueHash::ofOptional(
        photo.takenAt, [](Date d) { return ValueHash::ofDate(d); }, h);
    return ValueHash::ofOptional(
        photo.aspect, [](double a) { return ValueHash::ofDouble(a); }, h);
}

size_t qHash(const CarouselPayload &carousel, size_t seed)
{
    // The count goes in first, then the photos in list order, so reordering them normally changes
    // the hash.
    size_t h = ValueHash::combine(seed, carousel.photos.size());
    for (const CarouselPayload::Photo &photo : carousel.photos)
        h = qHash(photo, h);
    return h;
}

void CarouselPayload::Photo::write(WireWriter &out) const
{
    out.beginObject();
    if (aspect) {
        out.key("aspect");
        out.number(*aspect);
    }
    out.key("mediaId");
    out.uuid(mediaId);
    if (takenAt) {
        out.key("takenAt");
        out.date(*takenAt);
    }
    out.endObject();
}

void CarouselPayload::write(WireWriter &out) const
{
    out.beginObject();
    out.key("photos");
    out.beginArray();
    for (const Photo &photo : photos)
        photo.write(out);
    out.endArray();
    out.endObject();
}

} // namespace quillet
