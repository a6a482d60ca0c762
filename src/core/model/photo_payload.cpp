/*
 * Moves a photo record to and from its wire form and defines when two photos count as the same.
 * One writer builds a QJsonObject and the other streams into a WireWriter, so both must name the
 * same keys. An unset date or aspect leaves its key out, and the reader takes both as optional.
 */
#include "photo_payload.h"

#include "value_hash.h"
#include "wire.h"

namespace quillet {

QJsonObject PhotoPayload::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1StringView("mediaId"), Wire::uuid(mediaId));
    object.insert(QLatin1StringView("caption"), caption);
    if (takenAt)
        object.insert(QLatin1StringView("takenAt"), Wire::date(*takenAt));
    if (aspect)
        object.insert(QLatin1StringView("aspect"), Wire::number(*aspect));
    return object;
}

PhotoPayload PhotoPayload::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    PhotoPayload photo;
    photo.mediaId = object.uuid(QLatin1StringView("mediaId"));
    photo.caption = object.string(QLatin1StringView("caption"));
    photo.takenAt = object.optionalDate(QLatin1StringView("takenAt"));
    photo.aspect = object.optionalNumber(QLatin1StringView("aspect"));
    return photo;
}

bool operator==(const PhotoPayload &lhs, const PhotoPayload &rhs)
{
    return lhs.mediaId == rhs.mediaId && UnicodeText::equal(lhs.caption, rhs.caption) &&
           lhs.takenAt == rhs.takenAt && lhs.aspect == rhs.aspect;
}

size_t qHash(const PhotoPayload &photo, size_t seed)
{
    // Each result seeds the next step. The caption goes through ofText because equality uses
    // UnicodeText::equal; hashing its raw units could give two equal photos different hashes.
    size_t h = ::qHash(photo.mediaId, seed);
    h = ValueHash::ofText(photo.caption, h);
    h = ValueHash::ofOptional(
        photo.takenAt, [](Date d) { return ValueHash::ofDate(d); }, h);
    return ValueHash::ofOptional(
        photo.aspect, [](double a) { return ValueHash::ofDouble(a); }, h);
}

void PhotoPayload::write(WireWriter &out) const
{
    // Keys go out in alphabetical order, the order QJsonObject keeps by itself. A new field must
    // be slotted in by name here, while toJson can insert it anywhere.
    out.beginObject();
    if (aspect) {
        out.key("aspect");
        out.number(*aspect);
    }
    out.key("caption");
    out.string(caption);
    out.key("mediaId");
    out.uuid(mediaId);
    if (takenAt) {
        out.key("takenAt");
        out.date(*takenAt);
    }
    out.endObject();
}

} // namespace quillet
